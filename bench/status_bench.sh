#!/usr/bin/env bash
# Measures GET /api/v1/ping and GET /api/v1/status with a valid token on loopback using wrk, against a
# baseline from the same run: a bare Beast server (bench/bare_http_server.cpp) answering every request
# with the bytes the daemon sent for that route. Daemon and baseline runs alternate; each pair prints both
# sides' requests/s and latency percentiles and the ratio daemon/baseline of requests/s, then the median
# ratio per route (the API's goal for ping is at least 0.5x).
# Run on demand: bench/status_bench.sh [build folder, default build/] [seconds] [connections] [pairs]
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
use_build_folder "${1:-}" trv-daemon bare_http_server
seconds=${2:-5}
connections=${3:-50}
pairs=${4:-3}
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
bare_pid=
trap 'stop_bench_daemon; [ -n "$bare_pid" ] && kill "$bare_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

# The status looks for tools on PATH: a fixed short one keeps the figure from depending on the caller's.
export BENCH_DAEMON_PATH=${BENCH_DAEMON_PATH:-/usr/bin:/bin}
start_bench_daemon </dev/null
auth="Authorization: Bearer $token"

# One wrk run: "requests/s p50 p99" (latencies as wrk prints them).
load() {
  wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "$auth" "$1" \
    | awk '/Requests\/sec/ { rps = $2 } $1 == "50%" { p50 = $2 } $1 == "99%" { p99 = $2 } END { print rps, p50, p99 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for route in /api/v1/ping /api/v1/status; do
  # The daemon's own reply to this route, byte for byte, is what the bare server answers.
  curl -fsS -H "$auth" -D "$home/head" -o "$home/body" "http://127.0.0.1:$port$route"
  cat "$home/head" "$home/body" > "$home/reply"
  bare_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "$BENCH_BUILD/bench/bare_http_server" "$bare_port" "$home/reply" > "$home/bare.out" &
  bare_pid=$!
  for _ in $(seq 50); do curl -fsS "http://127.0.0.1:$bare_port/" >/dev/null 2>&1 && break; sleep 0.1; done

  echo "== GET $route, ${seconds}s, ${connections} connections, 2 threads, $pairs pairs"
  ratios=()
  for pair in $(seq "$pairs"); do
    read -r bare_rps bare50 bare99 < <(load "http://127.0.0.1:$bare_port$route")
    read -r ours_rps ours50 ours99 < <(load "http://127.0.0.1:$port$route")
    ratio=$(awk -v a="$ours_rps" -v b="$bare_rps" 'BEGIN { printf "%.2f", a / b }')
    ratios+=("$ratio")
    echo "pair $pair: bare Beast $bare_rps req/s (p50 $bare50, p99 $bare99) · daemon $ours_rps req/s (p50 $ours50, p99 $ours99) · ${ratio}x"
  done
  echo "GET $route: daemon/bare Beast requests/s, median of $pairs pairs: $(printf '%s\n' "${ratios[@]}" | median)x"
  kill "$bare_pid" 2>/dev/null || true
  wait "$bare_pid" 2>/dev/null || true
  bare_pid=
done
