"""A GTK 3 window with the program's controls (a read-only entry that has the focus, a
button that asks the IP-echo service and shows its answer, the credit below them on the
right), the yardstick for what Orca speaks. Usage: gtk_peer.py TITLE
"""
import os
import sys
import threading
import time
import urllib.request

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def call(bus, name, path, interface, method, args=None):
    return bus.call_sync(name, path, interface, method, args, None, 0, -1, None).unpack()


def when_the_bridge_listens(then):
    """GTK's ATK bridge sends no event until it has asked the registry, once the registry has
    taken the application in (a main-loop turn or more after GTK starts), which screen
    readers listen: what the window does before then (its activation, the entry's focus) a
    screen reader running already never hears. The bridge serves its cache of objects from
    the moment it has one to send to; a thread asks for it on a connection of its own until
    it answers, then has the main loop run `then`. With no screen reader yet, `then` runs at
    once: one started later reads the window as it finds it."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    registry = "org.a11y.atspi.Registry"
    # Whoever listens to events or keys is one to send to, as the bridge counts them.
    readers = (call(bus, registry, "/org/a11y/atspi/registry", registry, "GetRegisteredEvents")[0]
               + call(bus, registry, "/org/a11y/atspi/registry/deviceeventcontroller",
                      "org.a11y.atspi.DeviceEventController", "GetKeystrokeListeners")[0])
    if not readers:
        bus.close_sync(None)
        GLib.idle_add(then)
        return

    def bridge_serves():
        for name, _ in call(bus, registry, "/org/a11y/atspi/accessible/root",
                            "org.a11y.atspi.Accessible", "GetChildren")[0]:
            try:
                pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                           GLib.Variant("(s)", (name,)))[0]
            except GLib.Error:  # a program that has just ended
                continue
            if pid == os.getpid():
                try:
                    call(bus, name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems")
                    return True
                except GLib.Error:  # no such object yet
                    return False
        return False  # not taken in yet

    def watch():
        deadline = time.monotonic() + 30
        while not bridge_serves():
            if time.monotonic() > deadline:
                print("gtk_peer: the ATK bridge never listened", file=sys.stderr, flush=True)
                os._exit(1)
            time.sleep(0.005)  # often: bench/orca_start.py times this window's start
        bus.close_sync(None)
        GLib.idle_add(then)

    threading.Thread(target=watch, daemon=True).start()


def look_up(entry):
    try:
        with urllib.request.urlopen("http://api.ipify.org/", timeout=10) as reply:
            entry.set_text(reply.read().decode("utf-8", "replace"))
    except OSError:
        entry.set_text("Internet Desconectada")


window = Gtk.Window(title=sys.argv[1])
window.connect("destroy", Gtk.main_quit)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, border_width=8)
box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
entry = Gtk.Entry(editable=False, width_chars=24)
button = Gtk.Button(label="Vendrolix")
button.connect("clicked", lambda _: look_up(entry))
box.pack_start(entry, False, False, 0)
box.pack_start(button, False, False, 0)
column.pack_start(box, False, False, 0)
column.pack_start(Gtk.Label(label="Equipe Vendrolix", halign=Gtk.Align.END), False, False, 0)
window.add(column)


def show():
    window.show_all()
    entry.grab_focus()


when_the_bridge_listens(show)
Gtk.main()
