#!/usr/bin/env bash
# Measures addon installs through POST /api/v1/addons/install: a 10 MB archive of 100 files served by
# python's http.server on loopback, installed 20 times; then a 5,000-entry store catalog fetched and
# read 20 times. Prints p50/p95 in milliseconds. Run on demand: bench/addon_install_bench.sh [installs]
set -euo pipefail
cd "$(dirname "$0")/.."
installs=${1:-20}
cmake --build build -j4 --target trv-daemon catalog_bench >/dev/null

home=$(mktemp -d)
daemon_pid=
server_pid=
trap 'stop_bench_daemon; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp"
mkdir -p "$TMPDIR" "$home/www"
unset DISPLAY WAYLAND_DISPLAY

python3 - "$home/www" <<'PY'
import json, os, sys, zipfile
www = sys.argv[1]
with zipfile.ZipFile(os.path.join(www, "pack.trvaddon"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("pack/addon.json", json.dumps({"id": "bench", "name": "Bench", "version": "1"}))
    for i in range(99):
        z.writestr(f"pack/data/f{i:02}.bin", os.urandom(100 * 1024))
entries = [{"id": f"a{i}", "name": f"Addon {i}", "description": "x" * 80, "url": f"extensions/a{i}.trvaddon",
            "sha256": "0" * 64} for i in range(5000)]
with open(os.path.join(www, "repo.json"), "w") as f:
    json.dump({"addons": entries}, f)
PY
www_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$home/www" "$www_port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do curl -fsS -o /dev/null "http://127.0.0.1:$www_port/repo.json" 2>/dev/null && break; sleep 0.1; done

source bench/daemon_env.sh
start_bench_daemon </dev/null

size=$(stat -c %s "$home/www/pack.trvaddon")
times=()
for _ in $(seq "$installs"); do
  t=$(curl -sS -o /dev/null -w '%{http_code} %{time_total}' -H "Authorization: Bearer $token" \
    -d "{\"url\":\"http://127.0.0.1:$www_port/pack.trvaddon\"}" "http://127.0.0.1:$port/api/v1/addons/install")
  [ "${t%% *}" = 200 ] || { echo "install answered ${t%% *}"; exit 1; }
  times+=("${t#* }")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$installs" -v size="$size" '
  { v[NR] = $1 * 1000 }
  END { printf "install of a %.1f MB archive (100 files), %d installs: p50 %.0f ms, p95 %.0f ms\n",
        size / 1e6, n, v[int((n + 1) / 2)], v[int(n * 0.95 + 0.999)] }'
[ -z "$(ls -A "$TMPDIR")" ] || echo "warning: the temporary folder keeps files"

build/bench/catalog_bench "http://127.0.0.1:$www_port/" 20
