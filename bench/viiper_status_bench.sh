#!/usr/bin/env bash
# Measures GET /api/v1/status and GET /api/v1/viiper while a keyed fake VIIPER runs: each call probes the
# server once over a keyed session whose key derivation is cached. Prints wrk's latency percentiles.
# Run on demand: bench/viiper_status_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-4}
cmake --build build -j4 --target trv-daemon fake-viiper-server >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
viiper_pid=
trap 'stop_bench_daemon; [ -n "$viiper_pid" ] && kill "$viiper_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

# The key sits in the home's own VIIPER folder, which the daemon reads as a key file under any user,
# so nothing is written outside the private home.
key=bench-viiper-key
mkdir -p "$home/.config/github.com/Alia5/viiper"
printf '%s' "$key" > "$home/.config/github.com/Alia5/viiper/viiper.key.txt"
viiper_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
FAKE_VIIPER_KEY=$key build/tests/fake-viiper-server server --api.addr=127.0.0.1:$viiper_port >"$home/viiper.out" 2>&1 &
viiper_pid=$!

source bench/daemon_env.sh
start_bench_daemon < <(printf '[viiper]\napi_addr = "127.0.0.1:%s"\nauto_start = false\n' "$viiper_port")
curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/viiper" | grep -q '"running":true' \
  || { echo "the daemon does not see the fake VIIPER" >&2; exit 1; }

for route in /api/v1/status /api/v1/viiper; do
  echo "GET $route, ${seconds}s, ${connections} connections, 1 thread"
  wrk -t1 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" "http://127.0.0.1:$port$route" \
    | grep -E "Latency|50%|99%|Requests/sec"
done
