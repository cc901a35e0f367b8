#!/usr/bin/env bash
# The deck's authenticated status on new connections while one address holds many idle connections
# open, against the same daemon with nothing held. Runs in a network namespace of its own (root).
# Run on demand: bench/held_connections_bench.sh [count]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of build/trv-daemon/trv-daemon.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/daemon_env.sh
run_in_private_network "$@"
count=${1:-500}

home=
daemon_pid=
trap 'stop_bench_daemon; [ -z "$home" ] || rm -rf "$home"' EXIT
use_private_home
start_bench_daemon </dev/null
echo "$count idle connections held from 127.0.0.1, the deck's status from 127.0.0.1 on new connections:"
build/bench/api_load_bench held "$port" "$token" "$count"
