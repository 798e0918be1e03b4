"""A hostile desktop's settings: a settings daemon of the test's own that rewrites its
XSETTINGS property as fast as it can, a RESOURCE_MANAGER rewritten the same way, floods of
new daemons announced, and properties too large, cut short, of the wrong type or of
numbers no screen has. After each, the window must be alive, answer a press within 2 s of
the last change, have grown by at most 16 MiB, sit idle, and be laid out for the last value
(the size a fresh start at that DPI has).

Run inside tests/netns_run.sh, one row per run:
  python3 test_settings_hostile.py --app PATH ROW
`python3 test_settings_hostile.py --list` names the rows (CMake makes a ctest of each).
The program may be a sanitized build: a sanitizer's report in its output fails the row.
There the growth after a flood of a daemon's changes is reported and not bounded: Xlib takes
each event in through the sanitizer's allocator, which is slower than the X server sends
them, and until the program sees the flood to stop listening, Xlib queues what comes.
"""
import ctypes
import os
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from test_window import BUTTON, CLIENT, OK_REPLY  # noqa: E402

APP = None
SANITIZED = False  # the program is built with AddressSanitizer
FLOOD_SECONDS = 5.0
ANSWER_WITHIN = 2.0
GROWTH_KIB = 16 * 1024
XA_STRING = 31
PROP_MODE_REPLACE, PROP_MODE_APPEND = 0, 2
STRUCTURE_NOTIFY_MASK = 1 << 17
# Room for the window at the highest DPI a layout is made for (ten times its stored size).
SCREEN = "4608x1536x24"
CLIENT_MESSAGE = 33


def xsettings_bytes(settings, serial=0, count=None):
    """An _XSETTINGS_SETTINGS property, least significant byte first: (name, value) with an
    int, str or None (a colour); `count` may claim another number of settings than there
    are."""
    pad = lambda data: data + b"\0" * (-len(data) % 4)  # noqa: E731
    body = b""
    for name, value in settings:
        kind = 0 if isinstance(value, int) else 1 if isinstance(value, str) else 2
        body += struct.pack("<BxH", kind, len(name)) + pad(name.encode()) + struct.pack("<I", serial)
        if kind == 0:
            body += struct.pack("<i", value)
        elif kind == 1:
            body += struct.pack("<I", len(value)) + pad(value.encode())
        else:
            body += struct.pack("<4H", 0, 0, 0, 0xffff)
    return struct.pack("<B3xII", 0, serial, len(settings) if count is None else count) + body


def dpi_settings(dpi, serial=0, extra=()):
    return xsettings_bytes([("Net/ThemeName", "Adwaita"), ("Xft/DPI", dpi), *extra], serial)


class Connection:
    """An X connection of the test's own, for the few requests no X tool makes fast enough."""

    def __init__(self, display):
        self.x = harness.Xlib(display)
        lib = self.lib = self.x.lib
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.connection = self.x.connection
        self.root = lib.XDefaultRootWindow(self.connection)

    def atom(self, name):
        return self.x.atom(name)

    def set(self, window, prop, kind, data, format=8, mode=PROP_MODE_REPLACE):
        units = len(data) * 8 // format
        if format == 32:
            data = data.ljust(units * ctypes.sizeof(ctypes.c_long), b"\0")  # Xlib takes longs
        self.lib.XChangeProperty(self.connection, window, prop, kind, format, mode, data, units)

    def sync(self):
        self.lib.XSync(self.connection, 0)

    def close(self):
        self.x.close()


class SettingsOwner:
    """A settings daemon as the XSETTINGS protocol has one: a window of its own that owns
    _XSETTINGS_S0, its settings in that window's _XSETTINGS_SETTINGS, and a MANAGER message
    on the root window saying so."""

    def __init__(self, display, data):
        self.c = Connection(display)
        lib, conn = self.c.lib, self.c.connection
        self.window = lib.XCreateSimpleWindow(conn, self.c.root, 0, 0, 1, 1, 0, 0, 0)
        self.selection = self.c.atom("_XSETTINGS_S0")
        self.prop = self.c.atom("_XSETTINGS_SETTINGS")
        self.manager = self.c.atom("MANAGER")
        self.write(data)
        lib.XSetSelectionOwner(conn, self.selection, self.window, 0)
        self.announce()
        self.c.sync()

    def write(self, data, kind=None, format=8, mode=PROP_MODE_REPLACE):
        self.c.set(self.window, self.prop, self.prop if kind is None else kind, data, format, mode)

    def announce(self):
        # XClientMessageEvent as longs: type, serial, send_event, display, window,
        # message_type, format (an int, padded), then data.l[5].
        event = (ctypes.c_long * 24)()
        event[0], event[4], event[5], event[6] = CLIENT_MESSAGE, self.c.root, self.manager, 32
        event[7], event[8], event[9] = 0, self.selection, self.window
        self.c.lib.XSendEvent(self.c.connection, self.c.root, 0, STRUCTURE_NOTIFY_MASK, event)

    def sync(self):
        self.c.sync()

    def close(self):
        self.c.close()


class Flood:
    """Writes each of `values` in turn, as fast as the connection takes them, from a thread
    and a connection of its own, until stopped (or for `seconds`); then waits until the X
    server has done every write, and notes when."""

    def __init__(self, display, write, values):
        self.display, self.write_with, self.values = display, write, values
        self.stopping = threading.Event()
        self.count, self.ended, self.error = 0, None, None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.started = time.monotonic()
        self.thread.start()

    def _run(self):
        try:
            write = self.write_with(self.display)
            values, n = self.values, len(self.values)
            while not self.stopping.is_set():
                for i in range(4096):
                    write(values[i % n])
                self.count += 4096
            write(None)  # the last value, then every write done
        except Exception as error:  # reported by stop()
            self.error = error
        self.ended = time.monotonic()

    def stop(self):
        self.stopping.set()
        self.thread.join(60)
        if self.thread.is_alive() or self.error:
            raise AssertionError("the flood did not end: %r" % (self.error,))
        return self.count / (self.ended - self.started)

    def run_for(self, seconds):
        # The flood's own length is what it runs for: a timed stop is the row itself.
        self.stopping.wait(seconds)
        return self.stop()


def settings_writer(last):
    """A writer for Flood: a daemon of its own, each value a property's bytes; None writes
    `last` and waits for the server."""
    def make(display):
        owner = SettingsOwner(display, last)

        def write(data):
            if data is None:
                owner.write(last)
                owner.sync()
            else:
                owner.write(data)
        return write
    return make


def resources_writer(last):
    def make(display):
        c = Connection(display)
        prop = c.atom("RESOURCE_MANAGER")

        def write(data):
            if data is None:
                c.set(c.root, prop, XA_STRING, last)
                c.sync()
            else:
                c.set(c.root, prop, XA_STRING, data)
        return write
    return make


def announcer(display):
    """A writer that floods the root window with MANAGER messages for one daemon."""
    owner = SettingsOwner(display, dpi_settings(144 * 1024))

    def write(_):
        owner.announce()
        if _ is None:
            owner.sync()
    return write


def resources_flood_values():
    # A new name in every write, which Xlib's database would keep for good.
    return [b"Xft.dpi: %d\nvendrolix.flood%d: %d\n" % (96 if i % 2 else 192, i, i)
            for i in range(8192)]


def settings_flood_values(dpi_of):
    return [dpi_settings(dpi_of(i) * 1024, i, extra=[("Flood/Name%d" % i, i)]) for i in range(4096)]


class Row:
    """One hostile case, from a desktop of its own to the checks after it."""

    def __init__(self, name):
        self.name = name
        harness.hosts_file_for_service()
        self.desktop = harness.Desktop(size=SCREEN)
        self.service = harness.Service()
        self.service.script(OK_REPLY)
        self.display = self.desktop.display
        self.c = Connection(self.display)
        self.apps, self.owners, self.sizes = [], [], {}
        self.figures = {}

    def stop(self):
        for app in self.apps:
            app.kill()
        for owner in self.owners:
            owner.close()
        self.c.close()
        self.service.stop()
        self.desktop.stop()

    # --- the desktop's state
    def set_resources(self, data, kind=XA_STRING, format=8):
        self.c.set(self.c.root, self.c.atom("RESOURCE_MANAGER"), kind, data, format)
        self.c.sync()

    def owner(self, data):
        owner = SettingsOwner(self.display, data)
        self.owners.append(owner)
        return owner

    # --- the program
    def env(self):
        env = dict(self.desktop.env)
        # A sanitized build keeps what it frees for a while to catch late uses: kept small,
        # the memory bound is the program's own and not the sanitizer's quarantine.
        options = env.get("ASAN_OPTIONS", "")
        if "quarantine_size_mb" not in options:
            env["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=1"
        return env

    def start(self):
        app = harness.App(self.desktop, [APP], env=self.env())
        self.apps.append(app)
        return app

    def size_at(self, dpi):
        """The client area's size at a fresh start with the resource at `dpi` and no
        daemon; measured before the row changes the desktop."""
        if dpi not in self.sizes:
            self.set_resources(b"Xft.dpi: %d\n" % dpi)
            app = self.start()
            self.sizes[dpi] = app.geometry()[2:]
            app.kill()
            self.apps.remove(app)
        return self.sizes[dpi]

    def start_laid_out(self, dpi):
        """The program, once its window is laid out at `dpi`, and its resident memory then
        (KiB), which the row's memory bound counts from."""
        app = self.start()
        self.wait_laid_out(app, dpi)
        return app, self.resident_kib(app)

    def wait_laid_out(self, app, dpi, timeout=10):
        want = self.size_at(dpi)
        harness.wait_until(lambda: app.geometry()[2:] == want, timeout,
                           lambda: "the window is %s, not %s as at %d dpi" %
                           (app.geometry()[2:], want, dpi))

    def resident_kib(self, app):
        with open("/proc/%d/status" % app.process.pid) as status:
            return int(next(line for line in status if line.startswith("VmRSS:")).split()[1])

    def cpu_seconds(self, app):
        with open("/proc/%d/stat" % app.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def press_answered_after(self, app, since):
        """Presses the button and gives how long after `since` the program asked."""
        # The button's middle, at the window's scale (a pixel or two off does not matter).
        _, _, w, h = app.geometry()
        x = (BUTTON[0] + BUTTON[2] // 2) * w // CLIENT[0]
        y = (BUTTON[1] + BUTTON[3] // 2) * h // CLIENT[1]
        done, before = self.service.finished, self.service.count()
        app.click_at(x, y)
        if not self.service.wait_finished(done + 1, timeout=30):
            raise AssertionError("the press was not answered" + app.start_report())
        with self.service.lock:
            arrived = self.service.requests[before]["arrived"]
        return arrived - since

    def check(self, app, start_kib, last_change, dpi, flood=False):
        """What must hold after every row."""
        assert app.alive(), "the program ended" + app.start_report()
        self.wait_laid_out(app, dpi)
        # W, H of X11 are 16 bits: no layout may go beyond them.
        w, h = app.geometry()[2:]
        assert w <= 32767 and h <= 32767, "a window of %dx%d" % (w, h)
        answered = self.press_answered_after(app, last_change)
        self.figures["answered after the last change (s)"] = round(answered, 3)
        # The bound is the shipped program's; a sanitized one runs several times slower
        # (reading a 24 MiB property through its allocator, above all), and is held to
        # answering at all, within five times the bound.
        within = ANSWER_WITHIN * (5 if SANITIZED else 1)
        assert answered <= within, \
            "the press was answered %.2f s after the last change" % answered
        grown = self.resident_kib(app) - start_kib
        self.figures["resident before, after (KiB)"] = (start_kib, start_kib + grown)
        if not (flood and SANITIZED):
            assert grown <= GROWTH_KIB, "the program grew by %d KiB" % grown
        # Idle is seen over a stretch of time, not waited for.
        used = self.cpu_seconds(app)
        time.sleep(1.0)
        used = self.cpu_seconds(app) - used
        self.figures["processor afterwards (s in 1 s)"] = used
        assert used <= 0.1, "the program used %.2f s of processor in 1 s of quiet" % used
        app.check_printed()  # a sanitizer's report fails the row here, shown
        assert app.alive(), "the program ended" + app.start_report()


# --- the rows: each sets the desktop up, starts the program, acts, and says what DPI wins

def flood(row, make_writer, values, seconds=FLOOD_SECONDS):
    f = Flood(row.display, make_writer, values)
    row.figures["changes per second"] = round(f.run_for(seconds))
    return f.ended


def endless(row, app, kib, f, dpi):
    """The window follows while the flood goes on, and is still so at its end."""
    try:
        row.wait_laid_out(app, dpi)
        row.figures["laid out after (s)"] = round(time.monotonic() - f.started, 3)
        f.stopping.wait(max(0.0, FLOOD_SECONDS - (time.monotonic() - f.started)))
        row.wait_laid_out(app, dpi, timeout=0)
    finally:
        row.figures["changes per second"] = round(f.stop())
    return app, kib, f.ended, dpi


def row_xsettings_flood(row):
    row.size_at(192), row.size_at(144)
    row.set_resources(b"Xft.dpi: 120\n")
    row.owner(dpi_settings(192 * 1024))
    app, kib = row.start_laid_out(192)
    last = flood(row, settings_writer(dpi_settings(144 * 1024, 99)),
                 settings_flood_values(lambda i: 96 if i % 2 else 192))
    return app, kib, last, 144


def row_xsettings_endless(row):
    """Changes that never stop still reach the window: the last one's DPI shows while they
    go on."""
    row.size_at(96), row.size_at(144)
    row.set_resources(b"Xft.dpi: 96\n")
    row.owner(dpi_settings(96 * 1024))
    app, kib = row.start_laid_out(96)
    f = Flood(row.display, settings_writer(dpi_settings(144 * 1024)),
              settings_flood_values(lambda i: 144))
    return endless(row, app, kib, f, 144)


def row_resources_flood(row):
    row.size_at(192), row.size_at(144)
    row.set_resources(b"Xft.dpi: 192\n")
    app, kib = row.start_laid_out(192)
    # The last of two lines counts, as in Xlib's database.
    last = flood(row, resources_writer(b"Xft.dpi: 120\n! a comment\nXft.dpi: 144\n"),
                 resources_flood_values())
    return app, kib, last, 144


def row_resources_endless(row):
    row.size_at(96), row.size_at(144)
    row.set_resources(b"Xft.dpi: 96\n")
    app, kib = row.start_laid_out(96)
    f = Flood(row.display, resources_writer(b"Xft.dpi: 144\n"),
              [b"Xft.dpi: 144\nvendrolix.flood%d: 1\n" % i for i in range(8192)])
    return endless(row, app, kib, f, 144)


def row_manager_flood(row):
    """A daemon that announces itself without end: each announcement is a new owner to
    find, with the X server held while it is found."""
    row.size_at(120), row.size_at(144)
    row.set_resources(b"Xft.dpi: 120\n")
    app, kib = row.start_laid_out(120)
    last = flood(row, announcer, [0])
    return app, kib, last, 144


def row_xsettings_huge(row):
    """A settings property of 16 MiB is no daemon's: it reads as none, and the resource
    counts."""
    row.size_at(120), row.size_at(192)
    row.set_resources(b"Xft.dpi: 120\n")
    owner = row.owner(dpi_settings(192 * 1024))
    app, kib = row.start_laid_out(192)
    owner.write(dpi_settings(144 * 1024))
    for _ in range(16):
        owner.write(b"\0" * (1 << 20), mode=PROP_MODE_APPEND)
    owner.sync()
    return app, kib, time.monotonic(), 120


def malformed_settings(data, kind=None, format=8):
    def row(r):
        r.size_at(120), r.size_at(192)
        r.set_resources(b"Xft.dpi: 120\n")
        owner = r.owner(dpi_settings(192 * 1024))
        app, kib = r.start_laid_out(192)
        owner.write(data, owner.c.atom(kind) if kind else None, format)
        owner.sync()
        return app, kib, time.monotonic(), 120
    return row


def extreme_settings_dpi(value, dpi):
    def row(r):
        r.size_at(120), r.size_at(dpi)
        r.set_resources(b"Xft.dpi: 120\n")
        owner = r.owner(dpi_settings(120 * 1024))
        app, kib = r.start_laid_out(120)
        owner.write(dpi_settings(value))
        owner.sync()
        return app, kib, time.monotonic(), dpi
    return row


def row_resources_huge(row):
    """A RESOURCE_MANAGER of 24 MiB is read whole, a part at a time: its last line counts."""
    row.size_at(120), row.size_at(144)
    row.set_resources(b"Xft.dpi: 120\n")
    app, kib = row.start_laid_out(120)
    prop = row.c.atom("RESOURCE_MANAGER")
    line = b"vendrolix.filler: " + b"x" * 1000 + b"\n"
    part = line * ((1 << 20) // len(line))
    row.c.set(row.c.root, prop, XA_STRING, b"Xft.dpi: 96\n")
    for _ in range(24):
        row.c.set(row.c.root, prop, XA_STRING, part, mode=PROP_MODE_APPEND)
    row.c.set(row.c.root, prop, XA_STRING, b"Xft.dpi: 144\n", mode=PROP_MODE_APPEND)
    row.c.sync()
    return app, kib, time.monotonic(), 144


def resources_then(data, dpi, kind=XA_STRING, format=8):
    def row(r):
        r.size_at(192), r.size_at(dpi)
        r.set_resources(b"Xft.dpi: 192\n")
        app, kib = r.start_laid_out(192)
        r.set_resources(data, r.c.atom(kind) if isinstance(kind, str) else kind, format)
        return app, kib, time.monotonic(), dpi
    return row


FLOODS = {"xsettings_flood", "xsettings_endless", "resources_flood", "resources_endless",
          "manager_flood"}
GOOD = dpi_settings(144 * 1024)
ROWS = {
    "xsettings_flood": row_xsettings_flood,
    "xsettings_endless": row_xsettings_endless,
    "resources_flood": row_resources_flood,
    "resources_endless": row_resources_endless,
    "manager_flood": row_manager_flood,
    "xsettings_huge": row_xsettings_huge,
    "xsettings_cut_short": malformed_settings(GOOD[:-3]),
    "xsettings_claims_more": malformed_settings(xsettings_bytes([("Xft/DPI", 144 * 1024)], count=1 << 30)),
    "xsettings_wrong_type": malformed_settings(GOOD, kind="STRING"),
    "xsettings_format_32": malformed_settings(GOOD, format=32),
    "xsettings_dpi_int_max": extreme_settings_dpi(2 ** 31 - 1, 96),
    "xsettings_dpi_negative": extreme_settings_dpi(-(2 ** 31), 96),
    "xsettings_dpi_960": extreme_settings_dpi(960 * 1024, 960),
    "xsettings_dpi_24": extreme_settings_dpi(24 * 1024, 24),
    "resources_huge": row_resources_huge,
    "resources_dpi_beyond": resources_then(b"Xft.dpi: 1e400\n", 96),
    "resources_dpi_961": resources_then(b"Xft.dpi: 961\n", 96),
    "resources_wrong_type": resources_then(b"Xft.dpi: 144\n", 96, kind="UTF8_STRING"),
    "resources_format_32": resources_then(b"Xft.dpi: 144\n", 96, format=32),
    "resources_nul": resources_then(b"Xft.dpi: 144\n\0Xft.dpi: 120\n", 144),
    "resources_continued_and_escaped": resources_then(b"Xft.dpi: 1\\\n\\064\\064\n", 144),
    "resources_too_many_components": resources_then(
        b"Xft.dpi: 144\n" + b"a." * 100 + b"a: 1\nXft.dpi: 120\n", 144),
}


def main():
    global APP, SANITIZED
    if sys.argv[1:] == ["--list"]:
        print(";".join(ROWS))
        return
    APP = harness.take_path("--app")
    SANITIZED = harness.is_sanitized(APP)
    names = sys.argv[1:]
    if len(names) != 1 or names[0] not in ROWS:
        sys.exit("usage: test_settings_hostile.py --app PATH ROW (one of %s)" % ", ".join(ROWS))
    row = Row(names[0])
    try:
        app, kib, last_change, dpi = ROWS[names[0]](row)
        row.check(app, kib, last_change, dpi, flood=names[0] in FLOODS)
    finally:
        print("%s: %s" % (names[0], row.figures), file=sys.stderr)
        row.stop()
    print("%s: passed" % names[0])


if __name__ == "__main__":
    main()
