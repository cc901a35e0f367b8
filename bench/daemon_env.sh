# Sourced by the benchmarks, which set HOME and the XDG folders to a private home first.
#
# use_build_folder FOLDER TARGET...: the folder a benchmark measures (FOLDER, default build/ of the
# checkout; exported as BENCH_BUILD), with the targets built there; then works from the checkout.
# (start_private_bench below sets bench_build instead; either names the build folder, default build/.)
use_build_folder() {
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  BENCH_BUILD=$(realpath "${1:-$root/build}")
  shift
  cd "$root"
  cmake --build "$BENCH_BUILD" -j4 --target "$@" >/dev/null
}

# start_bench_daemon writes a configuration with a stored password and a fixed token (no pairing needed)
# and a free loopback port under $XDG_CONFIG_HOME, plus any TOML given on standard input, starts the
# built daemon (or $BENCH_DAEMON_BINARY, for a side-by-side run against another build) headless, or with
# its window on $DISPLAY when bench_window is set (with PATH=$BENCH_DAEMON_PATH when that is set), and
# waits for it to answer. Sets port, token and daemon_pid; stop_bench_daemon stops it.
start_bench_daemon() {
  local mode=(--headless)
  [ -z "${bench_window:-}" ] || mode=()
  token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  local digest
  digest=$(printf '%s' "bench-password" | sha256sum | cut -d' ' -f1)
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$XDG_CONFIG_HOME/torvaline"
  {
    cat <<TOML
api_port = $port
input_port = $((port + 1))
api_password_hash = "\$$digest"
api_token = "$token"
setup_done = true
tray = ${BENCH_TRAY:-false}
autostart = false
TOML
    [ -t 0 ] || cat
  } > "$XDG_CONFIG_HOME/torvaline/daemon.toml"
  env ${BENCH_DAEMON_PATH:+PATH="$BENCH_DAEMON_PATH"} "${BENCH_DAEMON_BINARY:-${BENCH_BUILD:-${bench_build:-build}}/trv-daemon/trv-daemon}" "${mode[@]}" \
    >"$HOME/daemon.out" 2>"$HOME/daemon.err" &
  daemon_pid=$!
  for _ in $(seq 50); do
    curl -fsS "http://127.0.0.1:$port/api/v1/ping" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the daemon did not answer; see $HOME/daemon.err" >&2
  return 1
}

# Stops the daemon that start_bench_daemon started, if it runs.
stop_bench_daemon() {
  if [ -n "${daemon_pid:-}" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    daemon_pid=
  fi
}

# Runs the calling script again (with its arguments) in a network namespace of its own, which needs
# root, after building the daemon and the load client; inside, brings the loopback interface up and
# returns. Nothing the benchmark binds or sends is seen outside.
run_in_private_network() {
  if [ -z "${BENCH_PRIVATE_NETWORK:-}" ]; then
    cmake --build "${BENCH_BUILD:-${bench_build:-build}}" --target trv-daemon api_load_bench >/dev/null
    exec env BENCH_PRIVATE_NETWORK=1 unshare --net "${bench_script:-$0}" "$@"
  fi
  ip link set lo up
}

# For a benchmark whose first argument is the build folder (default build/): sets bench_build to it, moves
# to the checkout and goes on as run_in_private_network, with the folder made absolute for the second run.
start_private_bench() {
  bench_build=$(realpath "${1:-build}")
  bench_script=$(realpath "$0")
  cd "$(dirname "$bench_script")/.."
  run_in_private_network "$bench_build" "${@:2}"
}

# Points HOME and the XDG folders at a fresh folder (in $home) for the next daemon.
use_private_home() {
  home=$(mktemp -d)
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  unset DISPLAY WAYLAND_DISPLAY
}

# A private home and a daemon started there (as start_bench_daemon, with no extra TOML), both gone when
# the benchmark exits.
start_daemon_in_private_home() {
  home=
  daemon_pid=
  trap 'stop_bench_daemon; [ -z "$home" ] || rm -rf "$home"' EXIT
  use_private_home
  start_bench_daemon </dev/null
}
