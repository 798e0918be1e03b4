"""A GTK 3 window with the program's controls (a read-only entry that has the focus, a
button that asks the IP-echo service and shows its answer, the credit below them on the
right), the yardstick for what Orca speaks. Usage: gtk_peer.py TITLE
"""
import sys
import urllib.request

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def after_the_bridge_hears_who_listens():
    """GTK's ATK bridge asks the registry which events screen readers want as GTK starts, and
    what it emits before the answer is lost (a window a screen reader never hears of). The
    same question asked after it is answered after it: once that answer is in, the bridge's
    waits in its own connection, read before an idle callback runs."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                  "GetRegisteredEvents", None, None, 0, -1, None)
    bus.close_sync(None)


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
after_the_bridge_hears_who_listens()


def show():
    window.show_all()
    entry.grab_focus()


GLib.idle_add(show)
Gtk.main()
