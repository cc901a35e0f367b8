#!/usr/bin/env bash
# The open status page under public load, side by side with the deck's authenticated status: for each
# of three installs (nothing, one large addon manifest, a 40 MB configuration) starts the daemon, takes
# its idle memory and status latency, then runs 16 public clients on GET / for 10 s and prints what they
# added. Runs in a network namespace of its own (root), where the public clients' address lives on the
# loopback interface: nothing leaves the machine.
# Run on demand: bench/open_page_bench.sh [build folder, default build/] [seconds] [clients]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of the build folder's.
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
start_private_bench "$@"
seconds=${2:-10}
clients=${3:-16}
public_address=198.51.100.7  # a documentation range: outside the private networks
ip addr add "$public_address/32" dev lo

home=
daemon_pid=
trap 'stop_bench_daemon; [ -z "$home" ] || rm -rf "$home"' EXIT

# An addon whose manifest is just under the 16 MB the reader accepts: many small objects.
install_large_manifest() {
  mkdir -p "$XDG_CONFIG_HOME/torvaline/addons/big"
  python3 - > "$XDG_CONFIG_HOME/torvaline/addons/big/addon.json" <<'PY'
import json
tiles = [{"id": "t%d" % i, "label": "tile %d" % i, "note": "x" * 40} for i in range(180000)]
print(json.dumps({"id": "big", "name": "Big", "extra": tiles}))
PY
}

# Addon settings of 40 MB in the configuration: 4000 texts of 10 kB.
large_settings() {
  python3 - <<'PY'
print("[addons.values.big]")
for i in range(4000):
    print('k%d = "%s"' % (i, "x" * 10000))
PY
}

# One install: $1 names it, $2 (a function or "true") fills the fresh home, standard input is TOML
# added to the configuration.
run_case() {
  use_private_home
  mkdir -p "$XDG_CONFIG_HOME/torvaline"
  "$2"
  start_bench_daemon
  echo "$1 ($(du -sh "$XDG_CONFIG_HOME/torvaline" | cut -f1) in the configuration folder):"
  "$bench_build/bench/api_load_bench" open-page "$daemon_pid" "$port" "$public_address" "$token" "$seconds" "$clients"
  stop_bench_daemon
  rm -rf "$home"
  home=
}

run_case "nothing installed" true </dev/null
run_case "one large addon manifest" install_large_manifest </dev/null
run_case "a 40 MB configuration" true < <(large_settings)
