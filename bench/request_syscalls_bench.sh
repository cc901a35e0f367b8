#!/usr/bin/env bash
# System calls per GET /api/v1/ping on one kept connection, counted by strace -c -f on the running
# daemon, against the bare Beast server (bench/bare_http_server.cpp) answering the same bytes in the
# same run. strace slows both sides alike; the counts, not the times, are the figure. Runs in a network
# namespace of its own (root).
# Run on demand: bench/request_syscalls_bench.sh [build folder, default build/] [seconds, default 3]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of the build folder's.
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
[ -n "${BENCH_PRIVATE_NETWORK:-}" ] || cmake --build "${1:-build}" --target bare_http_server >/dev/null
start_private_bench "$@"
seconds=${2:-3}
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }
command -v strace >/dev/null || { echo "strace is not installed"; exit 1; }

bare_pid=
start_daemon_in_private_home
trap 'stop_bench_daemon; [ -n "$bare_pid" ] && kill "$bare_pid" 2>/dev/null; rm -rf "$home"' EXIT
curl -fsS -D "$home/head" -o "$home/body" "http://127.0.0.1:$port/api/v1/ping"
cat "$home/head" "$home/body" > "$home/reply"
bare_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bench_build/bench/bare_http_server" "$bare_port" "$home/reply" > "$home/bare.out" &
bare_pid=$!
for _ in $(seq 50); do curl -fsS "http://127.0.0.1:$bare_port/" >/dev/null 2>&1 && break; sleep 0.1; done

# count PID URL LABEL: one wrk connection for $seconds under strace; prints the calls per request.
count() {
  strace -c -f -o "$home/strace.$3" -p "$1" &
  local tracer=$!
  sleep 1
  local requests
  requests=$(wrk -t1 -c1 -d"${seconds}s" "$2" | awk '/requests in/ { print $1 }')
  kill -INT "$tracer"
  wait "$tracer" 2>/dev/null || true
  # Calls below 0.05 a request (the listener's poll every 400 ms, say) are left out of the list, not the sum.
  awk -v requests="$requests" -v label="$3" '
    $1 ~ /^[0-9.]+$/ && $NF != "total" && NF >= 5 { calls[$NF] = $4; total += $4 }
    END {
      printf "%s: %d requests, %.2f system calls per request (", label, requests, total / requests
      sep = ""
      for (name in calls) { if (calls[name] / requests >= 0.05) { printf "%s%s %.2f", sep, name, calls[name] / requests; sep = ", " } }
      print ")"
    }' "$home/strace.$3"
}
count "$daemon_pid" "http://127.0.0.1:$port/api/v1/ping" daemon
count "$bare_pid" "http://127.0.0.1:$bare_port/api/v1/ping" "bare Beast"
