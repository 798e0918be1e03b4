"""A GTK 3 window with the program's controls (a read-only entry that has the focus, a
button that asks the IP-echo service and shows its answer), the yardstick for what Orca
speaks. Usage: gtk_peer.py TITLE
"""
import sys
import urllib.request

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def look_up(entry):
    try:
        with urllib.request.urlopen("http://api.ipify.org/", timeout=10) as reply:
            entry.set_text(reply.read().decode("utf-8", "replace"))
    except OSError:
        entry.set_text("Internet Desconectada")


window = Gtk.Window(title=sys.argv[1])
window.connect("destroy", Gtk.main_quit)
box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6, border_width=8)
entry = Gtk.Entry(editable=False, width_chars=24)
button = Gtk.Button(label="Vendrolix")
button.connect("clicked", lambda _: look_up(entry))
box.pack_start(entry, False, False, 0)
box.pack_start(button, False, False, 0)
window.add(box)
window.show_all()
entry.grab_focus()
Gtk.main()
