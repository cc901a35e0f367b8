#!/usr/bin/env bash
# Measures GET /api/v1/ping and GET /api/v1/status with a valid token on loopback using wrk, against a
# baseline from the same run: a bare Beast server (bench/bare_http_server.cpp) answering every request
# with the bytes the daemon sent for that route. Daemon and baseline runs alternate; each pair prints both
# sides' requests/s and latency percentiles and the ratio daemon/baseline of requests/s, then the median
# ratio per route (goals: ping at least 0.95x; status at least 0.25x with p99 at most 10 ms).
# Then the same status load with a hung VIIPER (a stand-in on VIIPER's API address that accepts and never
# answers; goal: p99 at most 50 ms), printed beside the clean run, and the system calls the daemon makes
# per request of each route (strace -c over a fixed number of keep-alive requests).
# The daemon runs with a fixed short PATH (BENCH_DAEMON_PATH, default /usr/bin:/bin), so that the
# figures do not depend on the caller's PATH.
# Run on demand: bench/status_bench.sh [build folder, default build/] [seconds] [connections] [pairs]
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
use_build_folder "${1:-}" trv-daemon bare_http_server fake-viiper-server
seconds=${2:-5}
connections=${3:-50}
pairs=${4:-3}
syscall_requests=2000
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }
export BENCH_DAEMON_PATH=${BENCH_DAEMON_PATH:-/usr/bin:/bin}

home=$(mktemp -d)
daemon_pid=
bare_pid=
viiper_pid=
trap 'stop_bench_daemon; for pid in $bare_pid $viiper_pid; do kill "$pid" 2>/dev/null; done; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

# VIIPER's API address points at a free port in the clean run, at the hung stand-in in the other.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
viiper_port=$(free_port)
viiper_config=$(printf '[viiper]\napi_addr = "127.0.0.1:%s"\nauto_start = false\n' "$viiper_port")

start_bench_daemon <<<"$viiper_config"
auth="Authorization: Bearer $token"

# One wrk run of $2 seconds (default: the given seconds): "requests/s p50 p99" (latencies as wrk prints them).
load() {
  wrk -t2 -c"$connections" -d"${2:-$seconds}s" --timeout 30s --latency -H "$auth" "$1" \
    | awk '/Requests\/sec/ { rps = $2 } $1 == "50%" { p50 = $2 } $1 == "99%" { p99 = $2 } END { print rps, p50, p99 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for route in /api/v1/ping /api/v1/status; do
  # The daemon's own reply to this route, byte for byte, is what the bare server answers.
  curl -fsS -H "$auth" -D "$home/head" -o "$home/body" "http://127.0.0.1:$port$route"
  cat "$home/head" "$home/body" > "$home/reply"
  bare_port=$(free_port)
  "$BENCH_BUILD/bench/bare_http_server" "$bare_port" "$home/reply" > "$home/bare.out" &
  bare_pid=$!
  for _ in $(seq 50); do curl -fsS "http://127.0.0.1:$bare_port/" >/dev/null 2>&1 && break; sleep 0.1; done

  echo "== GET $route, ${seconds}s, ${connections} connections, 2 threads, $pairs pairs, PATH=$BENCH_DAEMON_PATH"
  ratios=()
  for pair in $(seq "$pairs"); do
    read -r bare_rps bare50 bare99 < <(load "http://127.0.0.1:$bare_port$route")
    read -r ours_rps ours50 ours99 < <(load "http://127.0.0.1:$port$route")
    ratio=$(awk -v a="$ours_rps" -v b="$bare_rps" 'BEGIN { printf "%.2f", a / b }')
    ratios+=("$ratio")
    echo "pair $pair: bare Beast $bare_rps req/s (p50 $bare50, p99 $bare99) · daemon $ours_rps req/s (p50 $ours50, p99 $ours99) · ${ratio}x"
    [ "$route" = /api/v1/status ] && clean_status="$ours_rps req/s (p50 $ours50, p99 $ours99)"
  done
  echo "GET $route: daemon/bare Beast requests/s, median of $pairs pairs: $(printf '%s\n' "${ratios[@]}" | median)x"
  kill "$bare_pid" 2>/dev/null || true
  wait "$bare_pid" 2>/dev/null || true
  bare_pid=
done

# System calls of the daemon's threads per request: one keep-alive connection sends a fixed number of
# requests while strace counts; the total is divided by that number.
syscalls_per_request() {
  strace -q -c -f -p "$daemon_pid" -o "$home/strace.out" 2>/dev/null &
  local strace_pid=$!
  sleep 1
  python3 - "$port" "$token" "$1" "$syscall_requests" <<'PY'
import http.client, sys
port, token, route, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
connection = http.client.HTTPConnection("127.0.0.1", port)
for _ in range(count):
    connection.request("GET", route, headers={"Authorization": "Bearer " + token})
    connection.getresponse().read()
PY
  sleep 1
  kill -INT "$strace_pid"
  wait "$strace_pid" 2>/dev/null || true
  awk -v n="$syscall_requests" '$NF == "total" { printf "%.1f", $4 / n }' "$home/strace.out"
}
if command -v strace >/dev/null; then
  for route in /api/v1/ping /api/v1/status; do
    echo "GET $route: $(syscalls_per_request "$route") system calls per request (strace -c, $syscall_requests requests)"
  done
fi

# The same status load with a hung VIIPER on its API address.
stop_bench_daemon
FAKE_VIIPER_FAULT=silent "$BENCH_BUILD/tests/fake-viiper-server" server --api.addr=127.0.0.1:$viiper_port >"$home/viiper.out" 2>&1 &
viiper_pid=$!
for _ in $(seq 50); do grep -q listening "$home/viiper.out" 2>/dev/null && break; sleep 0.1; done
start_bench_daemon <<<"$viiper_config"
auth="Authorization: Bearer $token"
# Long enough that requests waiting out VIIPER's 5 s request limit finish within the run.
read -r hung_rps hung50 hung99 < <(load "http://127.0.0.1:$port/api/v1/status" $((seconds > 15 ? seconds : 15)))
echo "== GET /api/v1/status with a hung VIIPER: $hung_rps req/s (p50 $hung50, p99 $hung99) · clean, last pair: $clean_status"
