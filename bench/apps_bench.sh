#!/usr/bin/env bash
# Measures the application list: the cold scan (the first GET /api/v1/apps after start), the cached
# GET /api/v1/apps and the icon route with wrk, on a synthetic tree of 1,000 desktop files and on this
# machine's own application folders. Run on demand: bench/apps_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-8}
cmake --build build -j4 >/dev/null 2>&1 || bash scripts/build >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY
source bench/daemon_env.sh
trap 'stop_bench_daemon; rm -rf "$home"' EXIT

get() { curl -fsS -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "http://127.0.0.1:$port$1"; }

# wrk's latency distribution, reduced to p50 and p99.
percentiles() {
  wrk -t"$(( connections < 2 ? connections : 2 ))" -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" "http://127.0.0.1:$port$1" \
    | awk '/Requests\/sec/ {rps=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2} END {printf "p50 %s  p99 %s  %s req/s\n", p50, p99, rps}'
}

measure() {
  local label=$1 count
  echo "== $label"
  for run in 1 2 3; do
    start_bench_daemon </dev/null
    printf 'cold scan, run %s: %.1f ms\n' "$run" "$(echo "$(get /api/v1/apps) * 1000" | bc -l)"
    [ "$run" = 3 ] || stop_bench_daemon
  done
  count=$(curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/apps" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  echo "applications listed: $count"
  echo "cached GET /api/v1/apps: $(percentiles /api/v1/apps)"
  local icon_id
  icon_id=$(curl -fsS -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/apps" \
    | python3 -c 'import json,sys; print(next((a["id"] for a in json.load(sys.stdin) if a["has_icon"]), ""))')
  if [ -n "$icon_id" ]; then
    get /api/v1/apps >/dev/null
    echo "GET /api/v1/apps/$icon_id/icon: $(percentiles "/api/v1/apps/$icon_id/icon")"
  else
    echo "no application with an icon"
  fi
  stop_bench_daemon
}

# Synthetic: 1,000 entries in the data home, every second one with a hicolor icon, the others naming an
# icon that exists nowhere (the longest search); no system folders.
apps="$XDG_DATA_HOME/applications"
icons="$XDG_DATA_HOME/icons/hicolor/48x48/apps"
mkdir -p "$apps" "$icons" "$home/empty"
printf '\x89PNG\r\n\x1a\n' > "$icons/bench-icon.png"
head -c 4096 /dev/urandom >> "$icons/bench-icon.png"
for i in $(seq -w 1 1000); do
  if [ $((10#$i % 2)) = 0 ]; then icon=bench-icon; else icon=bench-missing-$i; fi
  printf '[Desktop Entry]\nType=Application\nName=Bench App %s\nComment=Synthetic entry %s\nExec=/usr/bin/true --n %s %%U\nIcon=%s\nCategories=Utility;Bench;\n' \
    "$i" "$i" "$i" "$icon" > "$apps/bench-$i.desktop"
done
XDG_DATA_DIRS="$home/empty" measure "synthetic tree, 1000 desktop files"

rm -rf "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/icons"
unset XDG_DATA_DIRS
measure "this machine's folders (/usr/local/share, /usr/share)"
