"""A GTK 3 window with a read-only entry that holds the IP-echo service's answer, all of it
selected (the PRIMARY) and copied (the CLIPBOARD): the yardstick for the answers to X
selection requests, while it runs and, once closed, through the clipboard manager.
Usage: gtk_selection_peer.py TITLE
"""
import sys
import urllib.request

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

with urllib.request.urlopen("http://api.ipify.org/", timeout=10) as reply:
    text = reply.read().decode("utf-8")

window = Gtk.Window(title=sys.argv[1])
window.connect("destroy", Gtk.main_quit)
entry = Gtk.Entry(editable=False, width_chars=24)
entry.set_text(text)
window.add(entry)


def show():
    window.show_all()
    entry.grab_focus()
    entry.select_region(0, -1)
    entry.copy_clipboard()  # as Ctrl+C copies; GTK hands it to the manager as it ends


GLib.idle_add(show)
Gtk.main()
