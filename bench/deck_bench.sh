#!/usr/bin/env bash
# The deck's screen and sound routes under a deck's steady load: 150 KB JPEG uploads at 60/s against
# reading the same frame back, then 20 ms sound chunks at 50/s into a player that only counts its starts.
# Run on demand: bench/deck_bench.sh [frame seconds] [audio seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
frame_seconds=${1:-10}
audio_seconds=${2:-30}
cmake --build build -j4 --target trv-daemon >/dev/null 2>&1 || bash scripts/build >/dev/null
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
daemon_pid=
trap 'stop_bench_daemon; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -m 0700 "$home/run" "$home/bin"
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER

# Noise keeps the encoder from shrinking the test picture: about 150 KB at this quality.
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=1280x800,noise=alls=13:allf=t" -frames:v 1 -q:v 6 "$home/frame.jpg"

# The only player on the daemon's PATH: notes each start and swallows the sound.
cat > "$home/bin/paplay" <<SCRIPT
#!/bin/sh
echo "\$*" >> "$home/player-starts"
exec /bin/cat > /dev/null
SCRIPT
chmod +x "$home/bin/paplay"
export BENCH_DAEMON_PATH="$home/bin"

source bench/daemon_env.sh
start_bench_daemon </dev/null

python3 bench/deck_bench.py frames "$port" "$token" "$home/frame.jpg" "$frame_seconds"
echo
python3 bench/deck_bench.py audio "$port" "$token" "$audio_seconds"
echo "player starts: $(wc -l < "$home/player-starts" 2>/dev/null || echo 0) (goal 1)"
