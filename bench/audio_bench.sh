#!/usr/bin/env bash
# PC-audio numbers. 1) capture to HTTP latency: a fake parec sends 10 ms blocks stamped with the
#    monotonic clock through a headless daemon's GET /api/v1/audio/stream; baseline: the same producer
#    piped straight into the same reader. 2) mixer drift over 60 s with two fake pw-record. 3) one
#    spectrum analysis against fftwf_execute of the same size.
# Run on demand: bench/audio_bench.sh [latency seconds] [drift seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
drift_seconds=${2:-60}
cmake --build build -j4 --target trv-daemon audio_bench >/dev/null
bench=$PWD/build/bench/audio_bench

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

echo "== baseline: producer piped straight to the reader"
"$bench" produce | "$bench" stamps "$seconds" || true

echo "== capture -> GET /api/v1/audio/stream"
source bench/daemon_env.sh
BENCH_DAEMON_PATH="$home/bin:/usr/bin:/bin" start_bench_daemon <<TOML

[audio]
enabled = true
TOML
auth=(-H "Authorization: Bearer $token")
curl -fsS "${auth[@]}" -X POST -d '{}' "http://127.0.0.1:$port/api/v1/audio/start" >/dev/null
curl -sN "${auth[@]}" "http://127.0.0.1:$port/api/v1/audio/stream" | "$bench" stamps "$seconds" || true
curl -fsS "${auth[@]}" -X POST "http://127.0.0.1:$port/api/v1/audio/stop" >/dev/null

echo "== mixer drift, two fake pw-record, $drift_seconds s"
"$bench" drift "$drift_seconds"

echo "== one analysis against fftwf_execute"
"$bench" fft
