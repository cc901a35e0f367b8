#!/usr/bin/python3
# A media player on the session bus: owns "org.mpris.MediaPlayer2.<NAME>" and answers the properties of
# its "org.mpris.MediaPlayer2.Player" object from a JSON object (argv[2]). Values keep their JSON kind on
# the bus: text "s", whole number "x" (Int64), fraction "d", list of texts "as", object "a{sv}"; a
# {"uint64": N} object stands for "t". Prints "ready" once it owns the name and "asked <method>" for every
# property call it answers.
import json
import sys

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
        return dbus.Array([dbus.String(item) for item in value], signature="s")
    if isinstance(value, dict) and list(value) == ["uint64"]:
        return dbus.UInt64(value["uint64"])
    return dbus.Dictionary({key: typed(item) for key, item in value.items()}, signature="sv")


class Player(dbus.service.Object):
    def __init__(self, bus, properties):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.properties = dbus.Dictionary({key: typed(value) for key, value in properties.items()}, signature="sv")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        print("asked GetAll", flush=True)
        return self.properties if interface == PLAYER else dbus.Dictionary({}, signature="sv")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        print("asked Get", flush=True)
        return self.properties[name]


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
player = Player(bus, json.loads(sys.argv[2]))
bus.request_name("org.mpris.MediaPlayer2." + sys.argv[1], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("ready", flush=True)
GLib.MainLoop().run()
