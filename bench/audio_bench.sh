#!/usr/bin/env bash
# PC-audio numbers. 1) capture to HTTP latency: a fake parec sends 10 ms blocks stamped with the
#    monotonic clock through a headless daemon's GET /api/v1/audio/stream; baseline: the same producer
#    piped straight into the same reader. Baseline and daemon runs alternate; each pair prints both sides'
#    p50/p99 and the time the daemon adds (its percentile minus the baseline's), then the medians over
#    the pairs. 2) mixer drift over 60 s with two fake pw-record. 3) one spectrum analysis against
#    fftwf_execute of the same size.
# Run on demand: bench/audio_bench.sh [build folder, default build/] [latency seconds] [drift seconds] [pairs]
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
use_build_folder "${1:-}" trv-daemon audio_bench
seconds=${2:-10}
drift_seconds=${3:-60}
pairs=${4:-3}
bench=$BENCH_BUILD/bench/audio_bench

home=$(mktemp -d)
daemon_pid=""
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER
mkdir -p "$home/bin" "$home/run"
printf '#!/bin/sh\nexec %q produce\n' "$bench" > "$home/bin/parec"
printf '#!/bin/sh\nexit 0\n' > "$home/bin/pactl"
chmod +x "$home/bin/parec" "$home/bin/pactl"

BENCH_DAEMON_PATH="$home/bin:/usr/bin:/bin" start_bench_daemon <<TOML

[audio]
enabled = true
TOML
auth=(-H "Authorization: Bearer $token")
curl -fsS "${auth[@]}" -X POST -d '{}' "http://127.0.0.1:$port/api/v1/audio/start" >/dev/null

# "blocks N  p50 X ms  p99 Y ms" -> "X Y"
percentiles() { awk '{ print $4, $7 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== capture -> GET /api/v1/audio/stream against the producer piped straight to the reader, $pairs pairs of $seconds s"
added50=() added99=()
for pair in $(seq "$pairs"); do
  read -r base50 base99 < <("$bench" produce | "$bench" stamps "$seconds" | percentiles || true)
  read -r ours50 ours99 < <(curl -sN "${auth[@]}" "http://127.0.0.1:$port/api/v1/audio/stream" | "$bench" stamps "$seconds" | percentiles || true)
  add50=$(awk -v a="$ours50" -v b="$base50" 'BEGIN { printf "%.2f", a - b }')
  add99=$(awk -v a="$ours99" -v b="$base99" 'BEGIN { printf "%.2f", a - b }')
  added50+=("$add50") added99+=("$add99")
  echo "pair $pair: baseline p50 $base50 ms p99 $base99 ms · daemon p50 $ours50 ms p99 $ours99 ms · added p50 $add50 ms p99 $add99 ms"
done
echo "added latency (median of $pairs pairs): p50 $(printf '%s\n' "${added50[@]}" | median) ms  p99 $(printf '%s\n' "${added99[@]}" | median) ms"
curl -fsS "${auth[@]}" -X POST "http://127.0.0.1:$port/api/v1/audio/stop" >/dev/null

echo "== mixer drift, two fake pw-record, $drift_seconds s"
"$bench" drift "$drift_seconds"

echo "== one analysis against fftwf_execute"
"$bench" fft
