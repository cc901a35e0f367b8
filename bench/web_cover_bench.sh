#!/usr/bin/env bash
# The daemon's memory when a player's cover address points at a web host that never stops sending,
# beside the same burst for an ordinary cover. A fake player on a private bus reports the address; 32
# clients ask GET /api/v1/media/art at once, three bursts in a row; the daemon's resident memory is read
# before, at its peak (VmHWM) and 2 s after. Runs in a network namespace of its own (root): the web host
# binds 127.0.0.1 there.
# Run on demand: bench/web_cover_bench.sh [build folder, default build/] [clients]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of the build folder's.
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
bench_build=$(realpath "${1:-build}")
bench_script=$(realpath "$0")
cd "$(dirname "$bench_script")/.."
if [ -z "${BENCH_PRIVATE_NETWORK:-}" ]; then
  [ -n "${BENCH_DAEMON_BINARY:-}" ] || cmake --build "$bench_build" --target trv-daemon >/dev/null
  exec env BENCH_PRIVATE_NETWORK=1 unshare --net "$bench_script" "$bench_build" "${@:2}"
fi
ip link set lo up
clients=${2:-32}
for tool in dbus-daemon /usr/bin/python3 curl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done

home=
daemon_pid=
pids=()
cleanup() {
  stop_bench_daemon
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$home" ] || rm -rf "$home"
}
trap cleanup EXIT

# A web host on 127.0.0.1: /endless sends a PNG signature and then filler until the client hangs up,
# /cover.png a 200 kB picture.
web_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$web_port" <<'PY' >/dev/null 2>&1 &
import http.server, socketserver, sys
PNG = b"\x89PNG\r\n\x1a\n"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args): pass
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        if self.path == "/cover.png":
            body = PNG + b"p" * 200_000
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.end_headers()
        filler = b"x" * 65536
        try:
            self.wfile.write(PNG)
            while True:
                self.wfile.write(filler)
        except OSError:
            pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128
Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
pids+=($!)

rss() { awk -v key="$2:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

# One daemon with a player whose cover is $2; prints "$1" and the memory figures, and leaves the peak's
# growth in $added.
run_case() {
  use_private_home
  export XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
  local bus=$!
  pids+=("$bus")
  for _ in $(seq 50); do [ -S "$home/bus" ] && break; sleep 0.1; done
  /usr/bin/python3 tests/fakes/mpris_player.py bench \
    "{\"PlaybackStatus\": \"Playing\", \"Metadata\": {\"xesam:title\": \"Song\", \"mpris:artUrl\": \"$2\"}}" >"$home/player.out" &
  local player=$!
  pids+=("$player")
  for _ in $(seq 50); do grep -q ready "$home/player.out" 2>/dev/null && break; sleep 0.1; done
  start_bench_daemon </dev/null
  curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/media" | grep -q "$2" \
    || { echo "the daemon does not see the player's cover" >&2; exit 1; }
  local before
  before=$(rss "$daemon_pid" VmRSS)
  local started=$SECONDS
  for _ in 1 2 3; do
    local burst=()
    for _ in $(seq "$clients"); do
      curl -s -o /dev/null -w '%{http_code}\n' --max-time 30 -H "Authorization: Bearer $token" \
        "http://127.0.0.1:$port/api/v1/media/art" >>"$home/codes" &
      burst+=($!)
    done
    wait "${burst[@]}" || true
  done
  local took=$((SECONDS - started))
  local peak
  peak=$(rss "$daemon_pid" VmHWM)
  sleep 2
  local after
  after=$(rss "$daemon_pid" VmRSS)
  added=$((peak - before))
  echo "$1: RSS before ${before} MB, peak ${peak} MB (+${added} MB), 2 s after ${after} MB;" \
    "answers $(sort "$home/codes" | uniq -c | awk '{printf "%s×%s ", $1, $2}')in ${took} s"
  stop_bench_daemon
  kill "$player" "$bus" 2>/dev/null || true
  wait "$player" "$bus" 2>/dev/null || true
  rm -rf "$home"
  home=
}

echo "$clients concurrent GET /api/v1/media/art, three bursts, daemon ${BENCH_DAEMON_BINARY:-$bench_build/trv-daemon/trv-daemon}:"
run_case "ordinary 200 kB cover (baseline)" "http://127.0.0.1:$web_port/cover.png"
baseline=$added
run_case "endless web cover" "http://127.0.0.1:$web_port/endless"
echo "peak growth, endless against the baseline: $(awk -v a="$added" -v b="$baseline" 'BEGIN { printf "%.1f", (b > 0 ? a / b : a) }')x"
