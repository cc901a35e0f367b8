#!/usr/bin/python3
# A notification sender that offers the action "reply", prints the id it got, then prints every
# ActionInvoked it receives: "id N" and "action N KEY".
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
proxy = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
notifications = dbus.Interface(proxy, "org.freedesktop.Notifications")


def on_action(notification_id, key):
    print("action", int(notification_id), str(key), flush=True)


bus.add_signal_receiver(on_action, "ActionInvoked", "org.freedesktop.Notifications")
notification_id = notifications.Notify("Client", dbus.UInt32(0), "", "Reply?", "body", ["reply", "Reply"],
                                       {"urgency": dbus.Byte(1)}, dbus.Int32(-1))
print("id", int(notification_id), flush=True)
GLib.MainLoop().run()
