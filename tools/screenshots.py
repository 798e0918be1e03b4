#!/usr/bin/env python3
"""Takes the README's screenshots with the end-to-end harness: each build's window,
with its frame, after a press has shown the scripted service's answer; and the Linux
window again under a high-contrast theme of a real settings daemon (xfsettingsd), which
keeps its settings on the session bus.

Run inside tests/netns_run.sh, on a session bus of its own:
  dbus-run-session -- screenshots.py LINUX_BINARY WINDOWS_EXE WINE_TEMPLATE DOCS_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from test_colours import XSettingsDaemon  # noqa: E402


def shoot(desktop, app, path):
    app.click_at(340, 45)  # the button
    time.sleep(1.0)
    x, y, w, h = app.geometry()
    # The frame that the window manager draws lies around the client area.
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w + 8, h + 28, x - 4, y - 24),
                    "+repage", path], env=desktop.env, check=True)


def main(linux, windows, template, docs):
    harness.hosts_file_for_service()
    desktop = harness.Desktop(size="640x240x24")
    service = harness.Service()
    app = harness.App(desktop, [linux])
    shoot(desktop, app, os.path.join(docs, "screenshot-linux.png"))
    app.kill()
    daemon = XSettingsDaemon(desktop)
    daemon.set_theme("HighContrast")
    app = harness.App(desktop, [linux])
    shoot(desktop, app, os.path.join(docs, "screenshot-linux-highcontrast.png"))
    app.kill()
    daemon.stop()
    wine = harness.WinePrefix(template, desktop)
    app = harness.App(desktop, ["wine", windows], wine.env)
    shoot(desktop, app, os.path.join(docs, "screenshot-windows.png"))
    app.kill()
    wine.stop()
    service.stop()
    desktop.stop()


if __name__ == "__main__":
    main(*sys.argv[1:5])
