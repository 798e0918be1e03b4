"""Times a program from exec until it is on the AT-SPI desktop, as a screen reader would
find it: pyatspi (Debian's /usr/bin/python3) polling the desktop's applications for the
program's process id. Prints one JSON line per run.

  a11y_desktop_probe.py RUNS PROGRAM [ARG...]   (on a session with accessibility on)
"""
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def main(runs, command):
    context = GLib.MainContext.default()
    desktop = pyatspi.Registry.getDesktop(0)  # the bus is reached before the clock starts
    for _ in range(runs):
        start = time.monotonic()
        program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = None
        deadline = start + 10
        while found is None and time.monotonic() < deadline:
            while context.iteration(False):
                pass
            for app in desktop:
                if app is not None and app.get_process_id() == program.pid:
                    found = time.monotonic()
                    break
            else:
                time.sleep(0.0005)
        program.terminate()
        program.wait(10)
        print(json.dumps({"desktop_ms": round((found - start) * 1000, 2) if found else None}), flush=True)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
