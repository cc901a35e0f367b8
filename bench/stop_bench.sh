#!/usr/bin/env bash
# How long a headless daemon takes to end once asked: SIGTERM, and the command "trv-daemon --quit", each
# timed from the request (the signal sent, the command started) to the daemon's exit, the median of a few runs,
# each on a fresh daemon in a private home that has run for a second. Baseline from the same run: the
# same measurement of a process that ends on SIGTERM at once (sleep), the cost of the measuring itself.
# The goal is at most 100 ms.
# Run on demand: bench/stop_bench.sh [build folder, default build/] [runs]
set -euo pipefail
source "$(dirname "$0")/daemon_env.sh"
use_build_folder "${1:-}" trv-daemon
runs=${2:-5}
unset DISPLAY WAYLAND_DISPLAY

python3 - "${BENCH_DAEMON_BINARY:-$BENCH_BUILD/trv-daemon/trv-daemon}" "$runs" <<'PY'
import os, shutil, signal, socket, statistics, subprocess, sys, tempfile, time, urllib.request
binary, runs = sys.argv[1], int(sys.argv[2])

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def timed_stop(start_process, ask):
    home = tempfile.mkdtemp()
    try:
        process = start_process(home)
        start = time.perf_counter()
        ask(process, home)
        process.wait()
        return (time.perf_counter() - start) * 1000
    finally:
        shutil.rmtree(home)

def daemon_env(home):
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                XDG_RUNTIME_DIR=home + "/run")

def start_daemon(home):
    env = daemon_env(home)
    os.makedirs(home + "/run", mode=0o700)
    os.makedirs(home + "/config/torvaline")
    port = free_port()
    with open(home + "/config/torvaline/daemon.toml", "w") as config:
        config.write(f"api_port = {port}\ninput_port = {port + 1}\nsetup_done = true\ntray = false\nautostart = false\n")
    process = subprocess.Popen([binary, "--headless"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/api/v1/ping", timeout=1).read()
            break
        except OSError:
            time.sleep(0.05)
    time.sleep(1.0)
    return process

def start_sleep(home):
    process = subprocess.Popen(["sleep", "60"])
    time.sleep(0.2)
    return process

def signal_stop(process, home):
    process.send_signal(signal.SIGTERM)

def command_stop(process, home):
    subprocess.Popen([binary, "--quit"], env=daemon_env(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()

def report(name, times, baseline=None):
    median = statistics.median(times)
    line = f"{name}: median {median:.1f} ms of " + " ".join(f"{t:.1f}" for t in times)
    if baseline is not None:
        line += f"  (baseline {baseline:.1f} ms; added {median - baseline:.1f} ms)"
    print(line, flush=True)
    return median

baseline = report("baseline, sleep ends on SIGTERM", [timed_stop(start_sleep, signal_stop) for _ in range(runs)])
report("stop by SIGTERM", [timed_stop(start_daemon, signal_stop) for _ in range(runs)], baseline)
report("stop by trv-daemon --quit", [timed_stop(start_daemon, command_stop) for _ in range(runs)], baseline)
PY
