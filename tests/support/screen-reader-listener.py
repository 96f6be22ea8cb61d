#!/usr/bin/python3
# Listens on the session's accessibility bus as a screen reader does: registers for the events a screen reader asks
# for (so that the launcher's accessibility bridge sends them) and stays until it is ended. Prints "listening" on
# standard output once registered.
import signal
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

EVENTS = ["object:text-changed", "object:text-caret-moved", "object:state-changed", "object:property-change", "focus:"]

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
for event in EVENTS:
    registry.RegisterEvent(event, dbus.Array([], signature="s"), "", dbus_interface="org.a11y.atspi.Registry")
# The events come to this connection as a screen reader's would; nothing needs to be done with them.
bus.add_match_string("type='signal',interface='org.a11y.atspi.Event.Object'")
print("listening", flush=True)
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
