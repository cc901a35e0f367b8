#!/usr/bin/env bash
# Frame path of the extra monitor: encode_jpeg against a bare tjCompress2 and a bare libyuv scale +
# tjCompress2; the RFB capture against x11vnc on a private Xvfb beside a bare client asking the same
# incremental updates; the ffmpeg mirror's published rate and frame age; grim when a wlroots session is
# there. Run on demand: bench/monitor_bench.sh [build folder, default build/] [seconds]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-5}
cmake --build "$build" --target monitor_bench screen_painter >/dev/null
bench=$build/bench/monitor_bench

echo "JPEG:"
$bench jpeg 50

for tool in Xvfb x11vnc ffmpeg xsetroot; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done
home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset WAYLAND_DISPLAY SWAYSOCK NIRI_SOCKET HYPRLAND_INSTANCE_SIGNATURE XDG_CURRENT_DESKTOP

start_screen() {  # display size
  Xvfb "$1" -screen 0 "$2x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${1#:}" ] && return 0; sleep 0.1; done
  echo "Xvfb $1 did not start"; exit 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

base=$((400 + $$ % 400))
for size in 1280x800 1920x1080; do
  display=:$base; base=$((base + 1))
  start_screen "$display" "$size"
  DISPLAY=$display xsetroot -solid steelblue
  port=$(free_port)
  x11vnc -display "$display" -localhost -nopw -rfbport "$port" -forever -shared -q >/dev/null 2>&1 &
  pids+=($!)
  sleep 1.5
  # x11vnc sends incremental updates only for what changed: keep the screen changing 60 times a second,
  # from one process, so that neither a busy loop nor a process per frame takes the CPU the server and the
  # capture share.
  DISPLAY=$display "$build/bench/screen_painter" 60 >/dev/null 2>&1 &
  painter=$!
  pids+=($painter)
  echo "RFB against x11vnc on a $size screen that keeps changing (fps 60):"
  $bench rfb "$port" "$seconds"
  kill "$painter" 2>/dev/null || true
done

echo "ffmpeg mirror on Xvfb 1920x1080:"
DISPLAY=:$((base - 1)) $bench mirror "$seconds"

if command -v grim >/dev/null && [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "grim: run inside a wlroots session"
else
  echo "grim: skipped (no wlroots session here)"
fi
