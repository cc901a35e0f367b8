#!/usr/bin/env bash
# Measures GET /api/v1/bluetooth while status refreshes run against a fake bluetoothctl that sleeps 3 s
# (each refresh ends at its 3 s deadline), and prints requests/s and latency percentiles with wrk.
# Run on demand: bench/bluetooth_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-50}
cmake --build build -j 4 >/dev/null 2>&1 || bash scripts/build >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$home/bin"
cat > "$home/bin/bluetoothctl" <<'SH'
#!/bin/sh
cat >/dev/null
sleep 3
echo "Controller 00:1A:7D:DA:71:13 (public)"
SH
chmod +x "$home/bin/bluetoothctl"
export PATH="$home/bin:$PATH"

token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
digest=$(printf '%s' "bench-password" | sha256sum | cut -d' ' -f1)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$XDG_CONFIG_HOME/torvaline"
cat > "$XDG_CONFIG_HOME/torvaline/daemon.toml" <<TOML
api_port = $port
input_port = $((port + 1))
api_password_hash = "\$$digest"
api_token = "$token"
setup_done = true
tray = false
autostart = false
TOML

build/trv-daemon/trv-daemon --headless >"$home/daemon.out" 2>"$home/daemon.err" &
pid=$!
for _ in $(seq 50); do
  curl -fsS "http://127.0.0.1:$port/api/v1/ping" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/bluetooth" >/dev/null

echo "GET /api/v1/bluetooth during refreshes, ${seconds}s, ${connections} connections, 2 threads"
wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" \
  "http://127.0.0.1:$port/api/v1/bluetooth"
echo "bluetoothctl runs during the benchmark: $(pgrep -c -f "$home/bin/bluetoothctl" || true) running now"
