#!/usr/bin/python3
# A media player on the session bus: owns "org.mpris.MediaPlayer2.<NAME>" (NAME may list several names,
# split by commas, all served by the one connection) and answers the properties of its
# "org.mpris.MediaPlayer2.Player" object from a JSON object (argv[2]). Values keep their JSON kind on the
# bus: text "s", whole number "x" (Int64), fraction "d", list of texts "as", object "a{sv}"; a
# {"uint64": N} object stands for "t" and a {"repeat": TEXT, "times": N} object for TEXT written N times.
# With "--answers N" it answers the first N property calls and holds every later one unanswered, as a
# hung player does ("--answers 0": it never answers). Prints "ready" once it owns its names, "asked
# <method>" for every property call it answers and "held <method>" for every one it holds.
import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PLAYER = "org.mpris.MediaPlayer2.Player"


def typed(value):
    if isinstance(value, bool):
        return dbus.Boolean(value)
    if isinstance(value, str):
        return dbus.String(value)
    if isinstance(value, int):
        return dbus.Int64(value)
    if isinstance(value, float):
        return dbus.Double(value)
    if isinstance(value, list):
        return dbus.Array([typed(item) for item in value], signature="s")
    if isinstance(value, dict) and list(value) == ["uint64"]:
        return dbus.UInt64(value["uint64"])
    if isinstance(value, dict) and sorted(value) == ["repeat", "times"]:
        return dbus.String(value["repeat"] * value["times"])
    return dbus.Dictionary({key: typed(item) for key, item in value.items()}, signature="sv")


class Player(dbus.service.Object):
    def __init__(self, bus, properties, answers):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.properties = dbus.Dictionary({key: typed(value) for key, value in properties.items()}, signature="sv")
        self.answers = answers
        self.held = []  # the reply callbacks of held calls, kept so the calls stay open

    def answering(self, method, reply):
        if self.answers is not None:
            if self.answers <= 0:
                self.held.append(reply)
                print("held", method, flush=True)
                return False
            self.answers -= 1
        print("asked", method, flush=True)
        return True

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}", async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        if self.answering("GetAll", reply):
            reply(self.properties if interface == PLAYER else dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        if self.answering("Get", reply):
            reply(self.properties[name])


arguments = argparse.ArgumentParser()
arguments.add_argument("names")
arguments.add_argument("properties")
arguments.add_argument("--answers", type=int)
options = arguments.parse_args()
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
player = Player(bus, json.loads(options.properties), options.answers)
for name in options.names.split(","):
    bus.request_name("org.mpris.MediaPlayer2." + name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("ready", flush=True)
GLib.MainLoop().run()
