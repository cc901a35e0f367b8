#!/usr/bin/env bash
# Measures the daemon's memory while many POST /api/v1/addons/install download at once from a server
# that never ends its body: a threaded python server on loopback streams zeros to every request, and
# `clients` curl processes ask the daemon to install from it together. Prints the daemon's resident size
# before and its peak during the run, sampled every 20 ms, and the replies' statuses.
# Run on demand, in a private network namespace: bench/addon_download_bench.sh [clients]
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."
clients=${1:-30}
if [ -z "${BENCH_IN_NETNS:-}" ]; then
  exec env BENCH_IN_NETNS=1 unshare -rn bash -c 'ip link set lo up && exec "$0" "$@"' "$self" "$@"
fi
[ -x build/trv-daemon/trv-daemon ] || { echo "build trv-daemon first (scripts/build plain trv-daemon)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
server_pid=
trap 'stop_bench_daemon; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp"
mkdir -p "$TMPDIR"
unset DISPLAY WAYLAND_DISPLAY

www_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$www_port" <<'PY' &
import http.server, socketserver, sys
class Endless(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        chunk = b"\0" * 65536
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128
Server(("127.0.0.1", int(sys.argv[1])), Endless).serve_forever()
PY
server_pid=$!

source bench/daemon_env.sh
start_bench_daemon </dev/null
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$daemon_pid/status"; }
sleep 0.5
before=$(rss)

statuses="$home/statuses"
pids=()
for _ in $(seq "$clients"); do
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 60 -H "Authorization: Bearer $token" \
    -d "{\"url\":\"http://127.0.0.1:$www_port/endless.trvaddon\"}" "http://127.0.0.1:$port/api/v1/addons/install" >>"$statuses" &
  pids+=($!)
done
peak=$before
running() { for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done; return 1; }
while running; do
  now=$(rss)
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.02
done
wait "${pids[@]}" || true
echo "$clients concurrent installs from an endless body: RSS before $((before / 1024)) MB, peak $((peak / 1024)) MB (+$(((peak - before) / 1024)) MB)"
echo "replies: $(sort "$statuses" | uniq -c | awk '{ printf "%s×%s ", $1, $2 }')"
