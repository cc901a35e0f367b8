# Sourced by the benchmarks: writes a daemon.toml with a stored password (empty salt), a fixed token and
# a free port, so a benchmark needs no pairing. Sets `token` and `port`; extra TOML comes on stdin.
write_bench_config() {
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
tray = false
autostart = false
TOML
    cat
  } > "$XDG_CONFIG_HOME/torvaline/daemon.toml"
}
