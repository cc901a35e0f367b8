#!/usr/bin/python3
# Another notification server: holds "org.freedesktop.Notifications" ("allow" lets a later owner take it
# over, "replace" takes it from an owner that allows that) and answers Notify with id 99. Prints "owner"
# once it holds the name, "refused" otherwise.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("holder", "tests", "1", "1.2")

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        return dbus.UInt32(99)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        print("closed", int(notification_id), flush=True)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
server = Server(bus, "/org/freedesktop/Notifications")
flags = dbus.bus.NAME_FLAG_DO_NOT_QUEUE
if "allow" in sys.argv[1:]:
    flags |= dbus.bus.NAME_FLAG_ALLOW_REPLACEMENT
if "replace" in sys.argv[1:]:
    flags |= dbus.bus.NAME_FLAG_REPLACE_EXISTING
result = bus.request_name("org.freedesktop.Notifications", flags)
print("owner" if result in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER) else "refused",
      flush=True)
GLib.MainLoop().run()
