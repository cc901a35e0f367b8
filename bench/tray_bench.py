#!/usr/bin/python3
# Round trips to the tray's menu on a private bus: GetLayout and a no-op EventGroup (the separator),
# then the CPU time the idle tray thread spends over 10 s. Run by bench/tray_bench.sh.
import os
import sys
import time

import dbus

address, pid = sys.argv[1], int(sys.argv[2])
bus = dbus.bus.BusConnection(address)
menu = dbus.Interface(bus.get_object(f"org.kde.StatusNotifierItem-{pid}-1", "/MenuBar"), "com.canonical.dbusmenu")


def measure(label, call, count=1000):
    times = []
    for _ in range(count):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    print(f"{label}: p50 {times[count // 2]:.3f} ms  p99 {times[count * 99 // 100]:.3f} ms  ({count} calls)")


measure("GetLayout(0, -1, [])", lambda: menu.GetLayout(0, -1, dbus.Array([], signature="s")))
no_op = dbus.Array([dbus.Struct((3, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0)), signature="isvu")],
                   signature="(isvu)")
measure("EventGroup(separator clicked)", lambda: menu.EventGroup(no_op))


def tray_thread_ticks():
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            if comm.read().strip() == "trv-tray":
                with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                    return int(fields[11]) + int(fields[12])
    return None


before = tray_thread_ticks()
time.sleep(10)
after = tray_thread_ticks()
if before is None or after is None:
    print("no trv-tray thread found")
else:
    ticks = os.sysconf("SC_CLK_TCK")
    print(f"idle trv-tray thread: {(after - before) * 1000 / ticks:.0f} ms of CPU in 10 s")
