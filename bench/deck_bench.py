#!/usr/bin/env python3
"""Paced load on the deck routes of a running daemon; prints latency percentiles in milliseconds.

  deck_bench.py frames PORT TOKEN JPEG SECONDS   uploads at 60/s and reads the frame back at 60/s
  deck_bench.py audio PORT TOKEN SECONDS         posts 20 ms chunks (3840 bytes) at 50/s, watching
"""
import http.client
import sys
import threading
import time


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def paced(rate, seconds, request):
    """Calls request() `rate` times a second on one keep-alive connection; the latencies in ms."""
    times = []
    start = time.perf_counter()
    for i in range(int(rate * seconds)):
        due = start + i / rate
        delay = due - time.perf_counter()
        if delay > 0:
            time.sleep(delay)
        began = time.perf_counter()
        request()
        times.append((time.perf_counter() - began) * 1000)
    return times


def client(port, token):
    connection = http.client.HTTPConnection("127.0.0.1", port)
    headers = {"Authorization": "Bearer " + token}

    def call(method, path, body=None, expect=200):
        connection.request(method, path, body=body, headers=headers)
        reply = connection.getresponse()
        data = reply.read()
        if reply.status != expect:
            raise SystemExit(f"{method} {path}: {reply.status} {data[:200]!r}")
        return data

    return call


def report(name, times):
    print(f"{name}: n={len(times)} p50={percentile(times, 50):.2f} ms p99={percentile(times, 99):.2f} ms "
          f"max={max(times):.2f} ms")


def frames(port, token, jpeg_path, seconds):
    jpeg = open(jpeg_path, "rb").read()
    upload, read = client(port, token), client(port, token)
    query = "/api/v1/deck/frame?device=bench&name=Bench&page=home&width=1280&height=800"
    upload("POST", query, jpeg)
    results = {}
    threads = [
        threading.Thread(target=lambda: results.__setitem__("upload", paced(60, seconds, lambda: upload("POST", query, jpeg)))),
        threading.Thread(target=lambda: results.__setitem__("read", paced(60, seconds, lambda: read("GET", "/api/v1/deck/frame")))),
    ]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"frame {len(jpeg)} bytes, 60/s each way for {seconds} s")
    report("POST /api/v1/deck/frame", results["upload"])
    report("GET  /api/v1/deck/frame", results["read"])
    goal = 2 * percentile(results["read"], 99) + 1
    verdict = "met" if percentile(results["upload"], 99) <= goal else "missed"
    print(f"goal upload p99 <= 2 x read p99 + 1 ms = {goal:.2f} ms: {verdict}")


def audio(port, token, seconds):
    call, watch = client(port, token), client(port, token)
    watch("GET", "/api/v1/deck")
    chunk = bytes(3840)
    last_watch = [time.perf_counter()]

    def post():
        # A viewer polls the deck view every few seconds, as the window does.
        if time.perf_counter() - last_watch[0] > 4:
            watch("GET", "/api/v1/deck")
            last_watch[0] = time.perf_counter()
        call("POST", "/api/v1/deck/audio?rate=48000&channels=2", chunk)

    times = paced(50, seconds, post)
    print(f"20 ms chunks (3840 bytes) at 50/s for {seconds} s")
    report("POST /api/v1/deck/audio", times)
    print(f"goal p99 <= 5 ms: {'met' if percentile(times, 99) <= 5 else 'missed'}")


if __name__ == "__main__":
    if sys.argv[1] == "frames":
        frames(int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]))
    else:
        audio(int(sys.argv[2]), sys.argv[3], float(sys.argv[4]))
