#!/usr/bin/env bash
# The daemon's resident memory after bursts of concurrent requests with large bodies: at the start, at
# the peak, and while it idles for a minute afterwards. Runs in a network namespace of its own (root).
# Run on demand: bench/burst_memory_bench.sh [clients at once, default 32] [bursts, default 3]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of build/trv-daemon/trv-daemon.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/daemon_env.sh
run_in_private_network "$@"

start_daemon_in_private_home
build/bench/api_load_bench burst "$daemon_pid" "$port" "$token" "${1:-32}" "${2:-3}"
