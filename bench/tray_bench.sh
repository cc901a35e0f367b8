#!/usr/bin/env bash
# The tray on a private session bus with a status-notifier watcher of our own: menu round trips and the
# idle tray thread's CPU time. Run on demand: bench/tray_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j "$(nproc)" >/dev/null 2>&1 || bash scripts/build >/dev/null

home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY
bus_pid= watcher_pid=
source bench/daemon_env.sh
trap 'stop_bench_daemon; kill $watcher_pid $bus_pid 2>/dev/null || true; rm -rf "$home"' EXIT

export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/bus"
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$home/bus" ] && break; sleep 0.1; done
/usr/bin/python3 tests/fakes/sni_watcher.py "$DBUS_SESSION_BUS_ADDRESS" >"$home/watcher.out" &
watcher_pid=$!
for _ in $(seq 50); do grep -q ready "$home/watcher.out" 2>/dev/null && break; sleep 0.1; done

BENCH_TRAY=true start_bench_daemon </dev/null
for _ in $(seq 50); do grep -q registered "$home/watcher.out" && break; sleep 0.1; done
/usr/bin/python3 bench/tray_bench.py "$DBUS_SESSION_BUS_ADDRESS" "$daemon_pid"
