#!/usr/bin/env bash
# Measures POST /api/v1/remote on the built daemon: "volume_up" against a fake wpctl, then an addon's
# shell action "echo ok" (through the real `sh -lc`); sequential requests each, with p50/p99 latencies.
# Run on demand: bench/remote_bench.sh [requests]
set -euo pipefail
cd "$(dirname "$0")/.."
requests=${1:-500}
cmake --build build -j4 >/dev/null 2>&1 || bash scripts/build >/dev/null
for tool in python3 curl sh; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done

T=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT
export HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/run"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$T/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/no-bus"
unset PULSE_SERVER DISPLAY WAYLAND_DISPLAY
mkdir -m 0700 "$T/run"

# The daemon sees a fake wpctl and the real shell only.
mkdir -p "$T/bin" "$XDG_CONFIG_HOME/torvaline/addons/bench"
printf '#!/bin/sh\nexit 0\n' > "$T/bin/wpctl"
chmod +x "$T/bin/wpctl"
ln -s "$(command -v sh)" "$T/bin/sh"
cat > "$XDG_CONFIG_HOME/torvaline/addons/bench/addon.json" <<'JSON'
{"id":"bench","name":"Bench","daemon":{"actions":[{"id":"echo","action":{"kind":"shell","command":"echo ok"}}]}}
JSON

source bench/daemon_env.sh
BENCH_DAEMON_PATH="$T/bin" start_bench_daemon <<'TOML'

[addons]
enabled = ["bench"]
TOML

python3 - "$port" "$token" "$requests" <<'PY'
import json, sys, time, urllib.request
port, token, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
url = f"http://127.0.0.1:{port}/api/v1/remote"
def post(command):
    body = json.dumps({"command": command}).encode()
    request = urllib.request.Request(url, data=body, headers={"Authorization": "Bearer " + token})
    start = time.perf_counter()
    reply = json.loads(urllib.request.urlopen(request).read())
    assert reply["ok"], reply
    return (time.perf_counter() - start) * 1000
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]
for command in ("volume_up", "addon:bench:echo"):
    times = [post(command) for _ in range(count)]
    print(f"{command}: {count} requests  p50 {pct(times, 50):.1f} ms  p99 {pct(times, 99):.1f} ms  max {max(times):.1f} ms")
PY
stop_bench_daemon
