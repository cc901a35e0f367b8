#!/usr/bin/env bash
# The CPU and the wake-ups of the idle daemon, three ways in one run: its window shown on an empty overview,
# its window shown on a busy overview (50 paired clients and the update banner, whose release comes from a
# server on loopback), both with software GL on a private Xvfb, and headless. After a 10 s settle, each
# one's user + system time over [seconds] is read from /proc/PID/stat, and its wake-ups as the context
# switches of all its threads from /proc/PID/task/*/status (each is one time a thread slept and went on).
# The window's share is the difference to the headless run. Runs in a network namespace of its own (root),
# with a private home and no session bus: nothing leaves the machine.
# Run on demand: bench/window_idle_bench.sh [build folder, default build/] [seconds, default 60]
# BENCH_DAEMON_BINARY=path measures another build of the daemon.
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
start_private_bench "$@"
seconds=${2:-60}
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/setup installs it)"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS

home=
daemon_pid=
xvfb_pid=
release_pid=
trap 'stop_bench_daemon; for p in "$xvfb_pid" "$release_pid"; do [ -z "$p" ] || kill "$p" 2>/dev/null; done; [ -z "$home" ] || rm -rf "$home"' EXIT

display=:$((500 + $$ % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# A release list with a version newer than any build, for every path: the window's update check at start
# finds it and the overview shows the banner.
release_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$release_port" <<'PY' >/dev/null 2>&1 &
import http.server, sys
body = b'[{"tag_name":"v99.0.0","name":"99.0.0","body":"","draft":false,"prerelease":false,"assets":[]}]'
class Releases(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Releases).serve_forever()
PY
release_pid=$!

ticks_per_second=$(getconf CLK_TCK)
# User + system clock ticks of a process (the name field holds no spaces for the daemon).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Context switches of every thread of a process so far.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }

# 50 paired clients, as a busy computer's overview lists them: seen from an hour to a few days ago.
busy_overview() {
  local now_ms=$(($(date +%s) * 1000))
  echo "update_remote = \"http://127.0.0.1:$release_port/owner/repo\""
  for i in $(seq 50); do
    printf '[[clients]]\nid = "deck-%02d"\nname = "Deck %d"\npaired_at = %d\nlast_seen_ms = %d\n' \
      "$i" "$i" $((now_ms - 30 * 86400000)) $((now_ms - i * 5400000))
  done
}

# Starts the daemon (its window when bench_window is set, the TOML on standard input added to its
# configuration), lets it settle, and sets share (percent of a core) and wakes (per second) over the
# measured seconds.
idle_share() {
  use_private_home
  [ -z "${bench_window:-}" ] || export DISPLAY="$display"
  start_bench_daemon
  sleep 10
  local before after woke_before woke_after
  before=$(cpu_ticks "$daemon_pid")
  woke_before=$(switches "$daemon_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$daemon_pid")
  woke_after=$(switches "$daemon_pid")
  stop_bench_daemon
  unset DISPLAY
  rm -rf "$home"
  home=
  share=$(awk -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
  wakes=$(awk -v n="$((woke_after - woke_before))" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')
}

bench_window=1
idle_share <<<'update_remote = "http://127.0.0.1:9/owner/repo"'
empty=$share
empty_wakes=$wakes
idle_share < <(busy_overview)
busy=$share
busy_wakes=$wakes
bench_window=
idle_share <<<'update_remote = "http://127.0.0.1:9/owner/repo"'
headless=$share
headless_wakes=$wakes
echo "idle daemon over ${seconds} s, % of a core and wake-ups a second:"
echo "  window on the empty overview  ${empty}%  ${empty_wakes}/s"
echo "  window on a busy overview     ${busy}%  ${busy_wakes}/s  (50 clients, the update banner)"
echo "  headless                      ${headless}%  ${headless_wakes}/s  (goal <= 0.05%, <= 1/s)"
awk -v a="$empty" -v b="$busy" -v h="$headless" \
  'BEGIN { printf "the shown window adds %.2f%% of a core on the empty overview, %.2f%% on the busy one (goal <= 0.5%%)\n", a - h, b - h }'
