#!/usr/bin/env bash
# The CPU the idle daemon uses with its window shown on the overview (software GL on a private Xvfb),
# beside the same daemon headless in the same run: after a 10 s settle, each one's user + system time
# over [seconds] is read from /proc/PID/stat; the window's share is the difference. Runs in a network
# namespace of its own (root), with a private home and no session bus: nothing leaves the machine.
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
trap 'stop_bench_daemon; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; [ -z "$home" ] || rm -rf "$home"' EXIT

display=:$((500 + $$ % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

ticks_per_second=$(getconf CLK_TCK)
# User + system clock ticks of a process (the name field holds no spaces for the daemon).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Starts the daemon, with its window when bench_window is set, lets it settle, and sets share to the
# percent of a core it used over the measured seconds.
idle_share() {
  use_private_home
  [ -z "${bench_window:-}" ] || export DISPLAY="$display"
  start_bench_daemon <<<'update_remote = "http://127.0.0.1:9/owner/repo"'
  sleep 10
  local before after
  before=$(cpu_ticks "$daemon_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$daemon_pid")
  stop_bench_daemon
  unset DISPLAY
  rm -rf "$home"
  home=
  share=$(awk -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')
}

bench_window=1
idle_share
shown=$share
bench_window=
idle_share
headless=$share
echo "idle daemon over ${seconds} s: window shown on the overview ${shown}% of a core, headless ${headless}%"
awk -v a="$shown" -v b="$headless" 'BEGIN { printf "the shown window adds %.2f%% of a core (goal <= 0.5%%)\n", a - b }'
