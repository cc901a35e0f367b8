#!/usr/bin/env bash
# Measures GET /api/v1/media against real peers (a private bus, PulseAudio on null sinks, mpv playing a
# tagged file through mpv-mpris): 200 sequential requests, then 4 concurrent clients of 50 requests each,
# with p50/p99 latencies in milliseconds; then the same with 100 hung players beside mpv (names owned on
# the bus by a fake that never answers, tests/fakes/mpris_player.py); then counts the tool runs behind one
# request. The figures are absolute times: the route's cost is the players' and the tools', which a ratio
# to the server's own ping does not show (ping is printed beside them for the machine's state).
# Run on demand: bench/media_bench.sh [build folder, default build/] [sequential] [clients] [per_client]
# (BENCH_HUNG_PLAYERS=N sets the number of hung players; 0 leaves that part out, as a daemon that asks
# players one after another with a 5 s limit would take minutes per request.)
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
use_build_folder "${1:-}" trv-daemon
sequential=${2:-200}
clients=${3:-4}
per_client=${4:-50}
for tool in dbus-daemon pulseaudio pactl mpv playerctl python3 curl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done

T=$(mktemp -d)
pids=()
daemon_pid=
cleanup() {
  for pid in "${pids[@]}" $daemon_pid; do kill "$pid" 2>/dev/null || true; done
  [ -f "$T/run/pulse/pid" ] && kill "$(cat "$T/run/pulse/pid")" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT
export HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/run"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$T/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/no-bus"
unset PULSE_SERVER DISPLAY WAYLAND_DISPLAY
mkdir -m 0700 "$T/run"

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -S "$T/bus" ] && break; sleep 0.1; done
pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix \
  -L "module-null-sink sink_name=main" -L "module-null-sink sink_name=second" -L module-always-sink 2>/dev/null

mkdir -p "$T/music"
python3 - "$T/music/song.wav" <<'PY'
import struct, sys
def chunk(tag, body):
    body += b"\0" * (len(body) % 2)
    return tag + struct.pack("<I", len(body)) + body
info = b"INFO" + chunk(b"INAM", b"Bench Song\0") + chunk(b"IART", b"Bench Band\0") + chunk(b"IPRD", b"Bench Album\0")
body = b"WAVE" + chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8)) + chunk(b"LIST", info) \
    + chunk(b"data", b"\x80" * 8000 * 300)
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
printf '\x89PNG\r\n\x1a\n' > "$T/music/cover.png"
mpv --no-config --no-video --ao=null --idle=yes --script=/usr/lib/mpv-mpris/mpris.so "$T/music/song.wav" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ "$(playerctl --player mpv status 2>/dev/null)" = Playing ] && break; sleep 0.1; done

# The daemon sees pactl and playerctl only (no wpctl, no amixer).
mkdir -p "$T/bin"
for tool in pactl playerctl; do ln -s "$(command -v "$tool")" "$T/bin/$tool"; done

BENCH_DAEMON_PATH="$T/bin" start_bench_daemon </dev/null

measure() {
  python3 - "$port" "$token" "$@" <<'PY'
import json, sys, threading, time, urllib.request
port, token, mode = sys.argv[1], sys.argv[2], sys.argv[3]
url = f"http://127.0.0.1:{port}/api/v1/media"
def get(url=url):
    request = urllib.request.Request(url, headers={"Authorization": "Bearer " + token})
    start = time.perf_counter()
    body = urllib.request.urlopen(request).read()
    return (time.perf_counter() - start) * 1000, json.loads(body)
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]
if mode == "check":
    _, status = get()
    print(f"player={status['player']} status={status['status']} title={status['title']!r} "
          f"length={status['length']} sink={status['sink']} sinks={status['sinks']}")
elif mode == "sequential":
    count = int(sys.argv[4])
    ping = f"http://127.0.0.1:{port}/api/v1/ping"
    # Interleaved, so both sides see the same machine.
    times, base = [], []
    for _ in range(count):
        times.append(get()[0])
        base.append(get(ping)[0])
    print(f"sequential: {count} requests  p50 {pct(times, 50):.1f} ms  p99 {pct(times, 99):.1f} ms  max {max(times):.1f} ms")
    print(f"  (GET /api/v1/ping beside it: p50 {pct(base, 50):.2f} ms  p99 {pct(base, 99):.2f} ms)")
else:
    clients, each = int(sys.argv[4]), int(sys.argv[5])
    times, lock = [], threading.Lock()
    def client():
        mine = [get()[0] for _ in range(each)]
        with lock:
            times.extend(mine)
    start = time.perf_counter()
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads: t.start()
    for t in threads: t.join()
    wall = time.perf_counter() - start
    print(f"concurrent: {clients} clients x {each}  p50 {pct(times, 50):.1f} ms  p99 {pct(times, 99):.1f} ms  "
          f"{len(times) / wall:.1f} requests/s")
PY
}

echo "== clean: mpv alone"
measure check
measure sequential "$sequential"
measure concurrent "$clients" "$per_client"

hung_players=${BENCH_HUNG_PLAYERS:-100}
if [ "$hung_players" -gt 0 ]; then
  echo "== $hung_players hung players beside mpv"
  hung=$(seq -f 'hung%03g' 0 $((hung_players - 1)) | paste -sd,)
  # The fake needs the system's python with its dbus module.
  /usr/bin/python3 "$(dirname "$0")/../tests/fakes/mpris_player.py" "$hung" '{"PlaybackStatus": "Playing"}' --answers 0 >"$T/hung.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -qs ready "$T/hung.out" && break; sleep 0.1; done
  grep -q ready "$T/hung.out" || { echo "the hung players did not start: $(cat "$T/hung.out")"; exit 1; }
  measure check
  measure sequential "$sequential"
  measure concurrent "$clients" "$per_client"
  echo "calls the hung players hold: $(grep -c held "$T/hung.out")"
fi

# Count the tools behind each request: wrappers that note their name, then run the real tool.
for tool in pactl playerctl; do
  real=$(readlink "$T/bin/$tool")
  rm "$T/bin/$tool"
  printf '#!/bin/sh\necho "%s $*" >> "%s/tool-runs"\nexec "%s" "$@"\n' "$tool" "$T" "$real" > "$T/bin/$tool"
  chmod +x "$T/bin/$tool"
done
: > "$T/tool-runs"
measure sequential 10 >/dev/null
echo "tool runs per request: $(( $(wc -l < "$T/tool-runs") / 10 ))"
sort "$T/tool-runs" | uniq -c | sed 's/^/  /'
