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
daemon_pid=
trap 'stop_bench_daemon; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

source bench/daemon_env.sh
start_bench_daemon </dev/null
curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/status" >/dev/null

echo "GET /api/v1/status, ${seconds}s, ${connections} connections, 2 threads"
wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" \
  "http://127.0.0.1:$port/api/v1/status"
