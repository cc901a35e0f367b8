#!/usr/bin/env bash
# Measures GET /api/v1/status with a valid token on loopback using wrk, and prints requests/s and
# latency percentiles. Run on demand: bench/status_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-50}
cmake --build build -j "$(nproc)" >/dev/null 2>&1 || bash scripts/build >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

. bench/bench_config.sh
write_bench_config </dev/null

build/trv-daemon/trv-daemon --headless >"$home/daemon.out" 2>"$home/daemon.err" &
pid=$!
for _ in $(seq 50); do
  curl -fsS "http://127.0.0.1:$port/api/v1/ping" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/status" >/dev/null

echo "GET /api/v1/status, ${seconds}s, ${connections} connections, 2 threads"
wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" \
  "http://127.0.0.1:$port/api/v1/status"
