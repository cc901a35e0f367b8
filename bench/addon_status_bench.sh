#!/usr/bin/env bash
# GET /api/v1/status with one large addon manifest installed, side by side with nothing installed: for
# each install starts the daemon, times the first status (the manifest read), then runs 32 concurrent
# status clients (wrk, keep-alive) and, with the addon, 8 concurrent remote "addon:" commands, printing
# the daemon's RSS growth over its idle figure and the latency percentiles of each. Runs in a network
# namespace of its own (root): nothing leaves the machine.
# Run on demand: bench/addon_status_bench.sh [build folder, default build/] [seconds]
# BENCH_DAEMON_BINARY=path runs another build of the daemon instead of the build folder's.
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
start_private_bench "$@"
seconds=${2:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)"; exit 1; }

home=
daemon_pid=
trap 'stop_bench_daemon; [ -z "$home" ] || rm -rf "$home"' EXIT

# An addon whose manifest is about 15 MB of tiles (kept whole in the parsed manifest) with one plain action.
install_large_manifest() {
  mkdir -p "$XDG_CONFIG_HOME/torvaline/addons/big"
  python3 - > "$XDG_CONFIG_HOME/torvaline/addons/big/addon.json" <<'PY'
import json
tiles = [{"title": "tile %d" % i, "subtitle": "a tile of the benchmark", "icon": "x", "accent": "#3fd2ff",
          "action": {"kind": "none"}} for i in range(125000)]
print(json.dumps({"id": "big", "name": "Big", "deck": {"tiles": tiles},
                  "daemon": {"actions": [{"id": "go", "label": "Go", "action": {"kind": "none"}}]}}))
PY
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$daemon_pid/status"; }

# Samples the daemon's RSS every 50 ms into $home/peak until $home/stop exists.
sample_peak() {
  local peak=0 now
  while [ ! -e "$home/stop" ]; do
    now=$(rss_kib)
    [ "$now" -le "$peak" ] || peak=$now
    echo "$peak" > "$home/peak"
    sleep 0.05
  done
}

# One wrk run under the sampler: "requests/s p50 p99 failed peak-RSS-KiB" (failed: non-2xx answers and
# requests without an answer within 30 s).
load() {
  local connections=$1
  shift
  rm -f "$home/stop"
  echo 0 > "$home/peak"
  sample_peak &
  local sampler=$!
  local figures
  figures=$(wrk -t2 -c"$connections" -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$@" \
    | awk '/Requests\/sec/ { rps = $2 } $1 == "50%" { p50 = $2 } $1 == "99%" { p99 = $2 }
           /Non-2xx/ { failed += $NF } /Socket errors/ { sub(/.*timeout /, ""); failed += $1 }
           END { print rps, p50, p99, failed + 0 }')
  touch "$home/stop"
  wait "$sampler"
  echo "$figures $(cat "$home/peak")"
}

report() {
  local label=$1 idle=$2 rps p50 p99 failed peak
  read -r rps p50 p99 failed peak
  printf '  %s: %s req/s, p50 %s, p99 %s, %s failed; RSS peak %.1f MB (+%.1f MB over idle)\n' "$label" "$rps" "$p50" "$p99" "$failed" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(awk -v k="$peak" -v i="$idle" 'BEGIN { print (k - i) / 1024 }')"
}

run_case() {
  use_private_home
  mkdir -p "$XDG_CONFIG_HOME/torvaline"
  "$2"
  start_bench_daemon
  local url="http://127.0.0.1:$port/api/v1/status"
  local first
  first=$(curl -fsS -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "$url")
  local idle
  idle=$(rss_kib)
  echo "$1 ($(du -sh "$XDG_CONFIG_HOME/torvaline/addons" 2>/dev/null | cut -f1 || echo 0) of addons):"
  printf '  first status %.0f ms; idle RSS %.1f MB\n' "$(awk -v t="$first" 'BEGIN { print t * 1000 }')" \
    "$(awk -v k="$idle" 'BEGIN { print k / 1024 }')"
  load 32 "$url" | report "32 concurrent status" "$idle"
  if [ "$3" = remote ]; then
    cat > "$home/remote.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"command": "addon:big:go"}'
wrk.headers["Content-Type"] = "application/json"
LUA
    load 8 -s "$home/remote.lua" "http://127.0.0.1:$port/api/v1/remote" | report "8 concurrent remote addon:big:go" "$idle"
  fi
  stop_bench_daemon
  rm -rf "$home"
  home=
}

run_case "nothing installed" true none </dev/null
run_case "one 15 MB addon manifest" install_large_manifest remote < <(printf '[addons]\nenabled = ["big"]\n')
