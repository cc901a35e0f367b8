#!/usr/bin/env bash
# Home Assistant numbers. 1) GET /api/v1/ha/states with 2000 entities (about 1.5 MB) under wrk beside
# GET /api/v1/ping in the same run; 2) one refresh pass against the fake with 5000 entities beside
# nlohmann parsing the same body, and the longest Home Assistant lock wait.
# Run on demand: bench/ha_bench.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-50}
cmake --build build -j4 --target trv-daemon ha_bench >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=$(mktemp -d)
fake_pid=""; daemon_pid=""
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

build/bench/ha_bench --serve 2000 >"$home/fake.port" &
fake_pid=$!
for _ in $(seq 50); do [ -s "$home/fake.port" ] && break; sleep 0.1; done
ha_port=$(head -n1 "$home/fake.port")

source bench/daemon_env.sh
start_bench_daemon <<TOML

[ha]
url = "http://127.0.0.1:$ha_port"
token = "bench-token"
TOML

states="http://127.0.0.1:$port/api/v1/ha/states"
for _ in $(seq 100); do
  curl -fsS -H "Authorization: Bearer $token" "$states" 2>/dev/null | grep -q '"fetched_ms":[1-9]' && break
  sleep 0.1
done
size=$(curl -fsS -H "Authorization: Bearer $token" "$states" | wc -c)
echo "GET /api/v1/ha/states: $size bytes; ${seconds}s, ${connections} connections, 2 threads each, ping in the same run"
wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$states" >"$home/states.txt" &
states_job=$!
wrk -t2 -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port/api/v1/ping" >"$home/ping.txt"
wait "$states_job"
for name in states ping; do
  echo "-- $name"
  grep -E "Requests/sec|99%" "$home/$name.txt"
done

echo "-- refresh pass, 5000 entities"
build/bench/ha_bench 5000
