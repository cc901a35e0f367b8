#!/usr/bin/env bash
# Measures GET /api/v1/install/status (component detection with a VIIPER help run behind it) against
# GET /api/v1/status on loopback with wrk, with a VIIPER stand-in and grim on PATH.
# Run on demand: bench/install_status_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-20}
cmake --build build -j "$(nproc)" >/dev/null 2>&1 || bash scripts/build >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
trap 'stop_bench_daemon; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$home/bin"
cp build/tests/viiper-help-stub "$home/bin/viiper" 2>/dev/null \
  || printf '#!/bin/sh\necho "viiper"; echo "Version: 0.9.1"\n' > "$home/bin/viiper"
printf '#!/bin/sh\nexit 0\n' > "$home/bin/grim"
chmod 755 "$home/bin/viiper" "$home/bin/grim"
export BENCH_DAEMON_PATH="$home/bin:$PATH"

source bench/daemon_env.sh
start_bench_daemon </dev/null

for route in status install/status; do
  echo "GET /api/v1/$route, ${seconds}s, ${connections} connections, 2 threads"
  wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$port/api/v1/$route" | grep -E "Requests/sec|50%|99%"
done
