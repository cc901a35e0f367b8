#!/usr/bin/env bash
# GET /api/v1/monitor against GET /api/v1/ping in one run (wrk on loopback): the status runs no tool, so it
# should reach at least half of ping's requests/s. Then the time of one list_outputs on Xvfb (and on
# headless sway when sway is installed). Run on demand: bench/monitor_status_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-50}
cmake --build build -j4 --target trv-daemon monitor_bench >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
xvfb_pid=
trap 'stop_bench_daemon; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK NIRI_SOCKET HYPRLAND_INSTANCE_SIGNATURE

source bench/daemon_env.sh
start_bench_daemon </dev/null
for route in monitor ping; do
  echo "GET /api/v1/$route, ${seconds}s, ${connections} connections, 2 threads"
  wrk -t2 -c"$connections" -d"${seconds}s" -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/$route" \
    | grep -E "Requests/sec|Latency"
done
stop_bench_daemon

if command -v Xvfb >/dev/null; then
  display=:$((300 + $$ % 500))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  echo "list_outputs on Xvfb:"
  DISPLAY=$display build/bench/monitor_bench outputs 20
fi
if command -v sway >/dev/null && [ -n "${SWAYSOCK:-}" ]; then
  echo "list_outputs on sway:"
  build/bench/monitor_bench outputs 20
else
  echo "list_outputs on sway: skipped (run inside a headless sway session with SWAYSOCK set)"
fi
