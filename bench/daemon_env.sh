# Sourced by the benchmarks: a private home with a daemon.toml that holds a stored password and a fixed
# token (no pairing needed), and start_daemon / stop_daemon for the headless daemon on a free port.
# Sets: home, token, port, pid. The caller installs its own EXIT trap that calls stop_daemon.
home=$(mktemp -d)
pid=
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
unset DISPLAY WAYLAND_DISPLAY

token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
digest=$(printf '%s' "bench-password" | sha256sum | cut -d' ' -f1)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$XDG_CONFIG_HOME/torvaline"
cat > "$XDG_CONFIG_HOME/torvaline/daemon.toml" <<TOML
api_port = $port
input_port = $((port + 1))
api_password_hash = "\$$digest"
api_token = "$token"
setup_done = true
tray = false
autostart = false
TOML

start_daemon() {
  build/trv-daemon/trv-daemon --headless >"$home/daemon.out" 2>"$home/daemon.err" &
  pid=$!
  for _ in $(seq 50); do
    curl -fsS "http://127.0.0.1:$port/api/v1/ping" >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "the daemon did not start"
  exit 1
}

stop_daemon() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
