#!/usr/bin/env bash
# The deck's authenticated status while other clients hold connections open, against the same daemon
# with nothing held. Runs in a network namespace of its own (root).
# Run on demand:
#   bench/held_connections_bench.sh [count]
#     count idle connections from 127.0.0.1 (default 500); the deck's status on new connections from there.
#   bench/held_connections_bench.sh stalled [addresses] [per address] [seconds] [header deadline ms]
#     (default 8 x 64, 60 s, 5000 ms) connections that each send one byte of a request and renew it just
#     before the daemon's header deadline; the deck asks once a second from another address.
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of build/trv-daemon/trv-daemon.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/daemon_env.sh
run_in_private_network "$@"

start_daemon_in_private_home
if [ "${1:-}" = stalled ]; then
  build/bench/api_load_bench stalled "$port" "$token" "${2:-8}" "${3:-64}" "${4:-60}" "${5:-5000}"
else
  count=${1:-500}
  echo "$count idle connections held from 127.0.0.1, the deck's status from 127.0.0.1 on new connections:"
  build/bench/api_load_bench held "$port" "$token" "$count"
fi
