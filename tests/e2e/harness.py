"""End-to-end harness: a real X display with a window manager, a scripted IP-echo
service on 127.0.0.1:80 that api.ipify.org resolves to, and the shipped program.

It must run inside a network and mount namespace of its own (tests/netns_run.sh): it
binds port 80 and bind-mounts /etc/hosts there.
"""
import ctypes
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def take_path(option):
    """Takes `option PATH` out of the command line, so that what is left names the suites
    for unittest.main(); gives PATH made absolute, or None when the option is not there."""
    args = sys.argv
    if option not in args[1:]:
        return None
    at = args.index(option, 1)
    path = os.path.abspath(args[at + 1])
    del args[at:at + 2]
    return path


def wait_until(condition, timeout, what, interval=0.05):
    """Polls `condition` until it gives a true value and returns that value; raises when
    `timeout` seconds pass first, saying `what` (or what it gives) did not happen."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s (after %.1f s)" % (what() if callable(what) else what, timeout))
        time.sleep(interval)


class Service:
    """Answers each connection with the next scripted reply (or the last one again).

    A reply is bytes, or a list of bytes and float pauses (seconds), or None to close
    at once. Each request is recorded with the times it arrived and its connection
    closed.
    """

    def __init__(self, port=80):
        self.replies = [b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7"]
        self.requests = []
        self.lock = threading.Lock()
        self.closed = threading.Condition(self.lock)
        self.finished = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()

    def script(self, *replies):
        with self.lock:
            self.replies = list(replies)

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._play, args=(conn,), daemon=True).start()

    def _play(self, conn):
        data = b""
        conn.settimeout(10)
        try:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        with self.lock:
            entry = {"bytes": data, "arrived": time.monotonic(), "closed": None}
            self.requests.append(entry)
            reply = self.replies[0] if len(self.replies) == 1 else self.replies.pop(0)
        try:
            steps = reply if isinstance(reply, list) else [reply]
            for step in steps:
                # Taken before the step goes out: nothing the client does after this reply
                # can come before it (the time it saw the close may be read only later).
                entry["last_step"] = time.monotonic()
                if step is None:
                    break
                if step is RESET:
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
                if isinstance(step, Repeat):
                    until = time.monotonic() + step.seconds
                    while time.monotonic() < until:
                        conn.sendall(step.data)
                elif isinstance(step, float):
                    # A pause ends early when the client gives up and closes.
                    readable, _, _ = select.select([conn], [], [], step)
                    if readable and not conn.recv(4096):
                        break
                else:
                    conn.sendall(step)
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(5)
            while conn.recv(4096):
                pass  # until the client closes its end
        except OSError:
            pass
        conn.close()
        with self.lock:
            entry["closed"] = time.monotonic()
            self.finished += 1
            self.closed.notify_all()

    def count(self):
        with self.lock:
            return len(self.requests)

    def wait_finished(self, n, timeout=15):
        """Waits until n exchanges have ended (the client closed its connection)."""
        with self.lock:
            return self.closed.wait_for(lambda: self.finished >= n, timeout)

    def stop(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self.listener.close()


class Desktop:
    """Xvfb with openbox; `dpi` sets the Xft.dpi resource before programs start."""

    def __init__(self, dpi=None, size="1024x768x24"):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("XAUTHORITY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        if dpi:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % dpi, env=self.env, check=True)
        # The display's first synthetic key switches its keyboard to the XTEST device, and
        # the server tells every client that the keyboard map changed: openbox then lets go
        # of its key bindings and takes them again, and a key that comes in between (the F4
        # of Alt+F4) goes to the focused window instead. A key before openbox starts makes
        # that switch while no window manager is there to see it.
        subprocess.run(["xdotool", "key", "shift"], env=self.env, check=True)
        # openbox names itself on the root window before it has read its settings, taken
        # its keys (Alt+F4) and started placing windows; the command given with --startup
        # runs once all of that is done, right before it handles its first event.
        self.wm_ready = os.path.join(tempfile.mkdtemp(prefix="wm."), "ready")
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + self.wm_ready],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: os.path.exists(self.wm_ready), 30,
                       "the window manager did not start")
        except AssertionError:
            self.stop()
            raise

    def run(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, capture_output=True, check=True,
                              **kwargs).stdout

    def visible_windows(self, name):
        """The ids of the mapped windows whose title matches the regular expression."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               env=self.env, capture_output=True, text=True)
        return [int(w) for w in found.stdout.split()]

    # Input returns once the X server has taken it; nothing about a key or a click can be
    # seen by itself. The program handles input in order, one event at a time (a lookup
    # blocks it), so what a test observes next (a copy, a request, the window's state) is
    # the wait, and it comes after all input sent before it.
    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text)

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def clipboard(self, selection="clipboard", unlike=None, wait=5.0):
        """The selection's contents; with `unlike`, waits up to `wait` seconds for them to
        change from that (a program busy with a lookup copies when it is done) and fails
        when they do not."""
        def read():
            result = subprocess.run(["xclip", "-o", "-selection", selection], env=self.env,
                                    capture_output=True, timeout=5)
            return result.stdout if result.returncode == 0 else None
        if unlike is None:
            return read()
        last = [unlike]

        def copied():
            last[0] = read()
            return last[0] != unlike
        wait_until(copied, wait, "nothing new was copied")
        return last[0]

    def set_clipboard(self, data, selection="clipboard", read_back=None):
        """Owns the selection with `data` until someone else takes it, read back (by
        `read_back`, else as X clients see it) before it is relied on."""
        keeper = ClipboardKeeper(self.env, data, selection)
        wait_until(lambda: (read_back or (lambda: self.clipboard(selection)))() == data, 10,
                   "the clipboard was not taken")
        return keeper

    def stop(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class ClipboardKeeper:
    """xclip in the foreground (-quiet): it owns the selection and exits when another
    program takes it, so `owns()` tells whether anyone has copied since."""

    def __init__(self, env, data, selection):
        self.process = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", selection],
                                        env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process.stdin.write(data)
        self.process.stdin.close()

    def owns(self):
        return self.process.poll() is None

    def kill(self):
        if self.owns():
            self.process.kill()
        self.process.wait()

    def wait_gone(self):
        """After someone has taken the selection: xclip ends by itself once it has served
        the requests already under way, rather than being killed in the middle of one."""
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("xclip kept the clipboard after losing it")


class Screenshot:
    """A window's pixels, read from xwd's format (24-bit TrueColor)."""

    def __init__(self, desktop, window):
        data = desktop.run("xwd", "-silent", "-id", str(window))
        fields = struct.unpack(">25I", data[:100])
        header_size, byte_order = fields[0], fields[7]
        self.bits_per_pixel, self.bytes_per_line = fields[11], fields[12]
        self.width, self.height = fields[4], fields[5]
        ncolors = fields[19]
        self.pixels = data[header_size + ncolors * 12:]
        self.little = byte_order == 0
        self.masks = fields[14:17]

    def __call__(self, x, y):
        at = y * self.bytes_per_line + x * (self.bits_per_pixel // 8)
        raw = self.pixels[at:at + 4]
        value = int.from_bytes(raw, "little" if self.little else "big")
        result = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            result.append((value & mask) >> shift)
        return tuple(result)


def bind_file(text, target):
    """Lays a file with `text` over `target` in this mount namespace."""
    f = tempfile.NamedTemporaryFile("w", delete=False, prefix="bind.")
    f.write(text)
    f.close()
    subprocess.run(["mount", "--bind", f.name, target], check=True)


def hosts_file_for_service():
    """Makes api.ipify.org resolve to loopback inside this mount namespace."""
    bind_file("127.0.0.1 localhost api.ipify.org\n", "/etc/hosts")


# System calls that change the file system, by name, whatever their arguments; opens are
# judged by their flags.
CHANGING_SYSCALLS = {
    "creat", "mkdir", "mkdirat", "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown",
    "fchownat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "link", "linkat",
    "symlink", "symlinkat", "truncate", "ftruncate", "mknod", "mknodat", "utime", "utimes",
    "utimensat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "fallocate"}
OPENS = {"open", "openat", "openat2"}
WRITING_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")
QUOTED_PATH = re.compile(r'"((?:[^"\\]|\\.)*)"')


def file_system_change(name, rest):
    """Whether a call in an strace log (its name, and the rest of its line) changes the file
    system, whether it succeeded or not: the paths it names, or None where it changes
    nothing. A call on /proc alone changes nothing that stays."""
    paths = QUOTED_PATH.findall(rest)
    if paths and all(p.startswith("/proc/") for p in paths):
        return None
    if name in CHANGING_SYSCALLS or (name in OPENS and WRITING_FLAGS.search(rest)):
        return paths
    return None


class DesktopSession(unittest.TestCase):
    """Tests that share, for their class, a desktop of their own (at the class's `dpi`, see
    Desktop) and the scripted service that api.ipify.org resolves to; a subclass adds its
    own through super()."""

    dpi = None

    @classmethod
    def setUpClass(cls):
        hosts_file_for_service()
        cls.desktop = Desktop(dpi=cls.dpi)
        cls.service = Service()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.desktop.stop()


class DeadNameServer:
    """While it lasts, api.ipify.org is left to a name server on 127.0.0.1 that takes
    every query and never answers."""

    def __enter__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 53))
        self.queries = 0
        threading.Thread(target=self._swallow, daemon=True).start()
        bind_file("127.0.0.1 localhost\n", "/etc/hosts")
        bind_file("nameserver 127.0.0.1\n", "/etc/resolv.conf")
        return self

    def _swallow(self):
        while True:
            try:
                self.socket.recv(4096)
                self.queries += 1
            except OSError:
                return

    def __exit__(self, *exc):
        subprocess.run(["umount", "/etc/resolv.conf"], check=True)
        subprocess.run(["umount", "/etc/hosts"], check=True)
        self.socket.close()


RESET = object()  # a reply step: the connection is reset (RST), not closed


class Repeat:
    """A reply step that sends `data` again and again for `seconds` (or until the client
    gives up): an endless header line, body or chunk."""

    def __init__(self, data, seconds):
        self.data, self.seconds = data, seconds


class WinePrefix:
    """A Wine prefix of its own, laid over a template, so that its wineserver runs in
    this namespace. `dpi` sets the screen's dots per inch as Windows' settings do."""

    def __init__(self, template, desktop, dpi=None):
        self.dir = tempfile.mkdtemp(prefix="wine.")
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run([os.path.join(HERE, "..", "wine_clone.sh"), template, prefix], check=True)
        self.env = dict(desktop.env, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        if dpi:
            self.set_dpi(dpi)

    def set_dpi(self, dpi):
        """The screen's DPI for the programs started from now on."""
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env,
                       capture_output=True, check=True)

    def clipboard(self, probe):
        """The Windows clipboard's text as programs in this prefix see it, or None. X
        clients must not read a new selection while Wine takes it in: Wine's copy of it
        can then stay stale, and a later copy by the program never reaches X."""
        result = subprocess.run(["wine", probe, "clipboard"], env=self.env, capture_output=True)
        return result.stdout if result.returncode == 0 else None

    def end_programs(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)

    def stop(self):
        self.end_programs()
        subprocess.run(["umount", self.env["WINEPREFIX"]], check=True)
        subprocess.run(["rm", "-rf", self.dir], check=True)


# What a sanitizer prints when it finds a fault: AddressSanitizer's report, and
# UndefinedBehaviorSanitizer's, which comes whether or not it then halts the program.
SANITIZER_REPORTS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer")


def is_sanitized(path, known={}):
    """Whether the executable at `path` was built with AddressSanitizer (it calls, or holds,
    the runtime's entry point)."""
    if path not in known:
        with open(path, "rb") as executable:
            known[path] = b"__asan_init" in executable.read()
    return known[path]


class App:
    """The shipped program, started under a Desktop and found by its window's title.

    Whatever the program prints is kept. A program that printed a sanitizer's report fails
    the test when it is ended (kill, wait_exit), as every test ends its program, so that a
    fault a sanitized build finds fails whichever script met it."""

    TITLE = r"^\.:: Vendrolix - By "

    def __init__(self, desktop, command, env=None):
        self.desktop = desktop
        self.sanitized = any(os.path.isfile(part) and is_sanitized(part) for part in command)
        self.report_shown = False
        # What the program says goes to a file, for the report of a start that fails and
        # for the sanitizers' reports.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=env or desktop.env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.window = None
        self.wine = "wine" in command
        try:
            self.window = wait_until(lambda: (desktop.visible_windows(self.TITLE) or [None])[0],
                                     30, lambda: "the window did not appear" + self.start_report())
            # Keys go to the window with the input focus: wait until the window is active and
            # has the focus. openbox does not always focus a new Wine window, nor give it the
            # input focus when it does: ask for it as a taskbar would. Not for other programs:
            # asking for a window that openbox is focusing anyway can make it miss the next
            # key binding (alt+F4).
            if self.wine:
                desktop.run("xdotool", "windowactivate", "--sync", str(self.window), timeout=10)
            wait_until(lambda: self.xdotool_says("getactivewindow") == str(self.window), 10,
                       lambda: "the window did not become active" + self.focus_report())
            wait_until(lambda: self.xdotool_says("getwindowfocus") == str(self.window), 10,
                       lambda: "the window did not get the input focus" + self.focus_report())
        except AssertionError:
            self.kill()
            raise

    def start_report(self):
        """Whether the program, the display and the window manager still run, which windows
        exist and what the program printed, for a failure's message."""
        alive = lambda p: "running" if p.poll() is None else "ended (%s)" % p.returncode  # noqa: E731
        windows = subprocess.run(["xdotool", "search", "--name", "."], env=self.desktop.env,
                                 capture_output=True, text=True).stdout.split()
        names = [self.xdotool_says("getwindowname", w) for w in windows[:20]]
        states = []
        for w in windows[:20]:
            info = subprocess.run(["xwininfo", "-id", w], env=self.desktop.env,
                                  capture_output=True, text=True).stdout
            states += [line.split(":", 1)[1].strip() for line in info.splitlines()
                       if "Map State" in line]
        managed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.desktop.env,
                                 capture_output=True, text=True).stdout.strip()
        self.log.seek(0)
        said = self.log.read()[-2000:].decode(errors="replace")
        return (": program %s, Xvfb %s, window manager %s; windows %s, map states %s; managed: %s;"
                " it printed %r" % (alive(self.process), alive(self.desktop.xvfb),
                                    alive(self.desktop.wm), names, states, managed, said))

    def focus_report(self):
        """Which windows are active and focused, for a failure's message."""
        named = lambda w: "%s (%s)" % (w, self.xdotool_says("getwindowname", w)) if w else "none"  # noqa: E731
        return ": active %s, focus %s, ours %s" % (named(self.xdotool_says("getactivewindow")),
                                                  named(self.xdotool_says("getwindowfocus")), self.window)

    def xdotool_says(self, *args):
        return subprocess.run(["xdotool", *args], env=self.desktop.env, capture_output=True,
                              text=True).stdout.strip()

    def geometry(self):
        """(x, y, width, height) of the client area on the screen."""
        return App.geometry_of(self.desktop, self.window)

    @staticmethod
    def size_of(desktop, window):
        return App.geometry_of(desktop, window)[2:]

    @staticmethod
    def geometry_of(desktop, window):
        out = desktop.run("xwininfo", "-id", str(window)).decode()
        values = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def click_at(self, x, y, button=1):
        gx, gy, _, _ = self.geometry()
        self.desktop.click(gx + x, gy + y, button)

    def alive(self):
        return self.process.poll() is None

    def peak_memory_kib(self):
        """The most resident memory the program has used (Linux: VmHWM)."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def wait_exit(self, timeout=10):
        code = self.process.wait(timeout)
        self.check_printed()
        return code

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
            # The X server drops a window a moment after its program ends: until it has,
            # the next program started would be found by this one's title. (Under Wine the
            # window is wineserver's, which ends with the test's namespace.)
            if self.window and not self.wine:
                wait_until(lambda: self.window not in self.desktop.visible_windows(self.TITLE),
                           10, "the ended program's window is still shown")
        self.check_printed()

    def check_printed(self):
        """Fails, once, when the program printed a sanitizer's report; shows the report."""
        if self.report_shown:
            return
        self.log.seek(0)
        printed = self.log.read()
        found = [printed.find(report) for report in SANITIZER_REPORTS if report in printed]
        if found:
            self.report_shown = True
            line = printed.rfind(b"\n", 0, min(found)) + 1  # the report's whole first line
            raise AssertionError("the program printed a sanitizer's report:\n"
                                 + printed[line:][:20000].decode(errors="replace"))


class Xlib:
    """The few Xlib calls the tests need that no X tool makes: who owns a selection, and
    a window of the test's own that owns one."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetAtomName.restype = ctypes.c_void_p
        lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.display = display.encode()
        self.connection = self.open()

    # X errors of the tests' own requests, kept for the test to read once it asks for that:
    # Xlib's own handler would end the test at the first one, and a hostile requestor makes
    # them on purpose (to learn whether an atom exists). Elsewhere an error still ends the
    # test loudly.
    errors = []
    _handler = None

    def keep_errors(self):
        if Xlib._handler:
            return
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        def kept(_display, event):
            # XErrorEvent: type, display, resourceid, serial, then error_code and request_code.
            fields = ctypes.cast(event, ctypes.POINTER(ctypes.c_ulong))
            codes = ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))
            Xlib.errors.append((codes[32], codes[33], fields[2]))
            return 0
        Xlib._handler = handler_type(kept)
        self.lib.XSetErrorHandler.argtypes = [handler_type]
        self.lib.XSetErrorHandler(Xlib._handler)

    def open(self):
        connection = self.lib.XOpenDisplay(self.display)
        if not connection:
            raise RuntimeError("cannot open the display")
        return connection

    def atom(self, name, connection=None):
        return self.lib.XInternAtom(connection or self.connection, name.encode(), 0)

    def atom_name(self, atom, connection):
        pointer = self.lib.XGetAtomName(connection, atom)
        name = ctypes.string_at(pointer).decode()
        self.lib.XFree(pointer)
        return name

    def owner(self, selection):
        return self.lib.XGetSelectionOwner(self.connection, self.atom(selection))

    def close(self):
        self.lib.XCloseDisplay(self.connection)


class SelectionReader:
    """Asks a selection's owner for a target as any X client asks (ConvertSelection into a
    property of a window of its own) and gives the answer as it came: (type, format, data),
    data bytes for format 8 and numbers for 32 (atom names for the type ATOM), or None when
    the owner refused (or NOT_WRITTEN for an answer whose property holds nothing). It follows the selections' owners through XFixes as they change, with
    the server's time of each take."""

    SELECTION_NOTIFY = 31
    NOT_WRITTEN = "an answer naming a property never written"

    def __init__(self, x):
        self.x = x
        lib = self.lib = x.lib
        lib.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.connection = x.open()
        self.window = lib.XCreateSimpleWindow(self.connection, lib.XDefaultRootWindow(self.connection),
                                              0, 0, 1, 1, 0, 0, 0)
        self.xfixes = ctypes.CDLL("libXfixes.so.3")
        self.xfixes.XFixesSelectSelectionInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                           ctypes.c_ulong]
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.xfixes.XFixesQueryExtension(ctypes.c_void_p(self.connection), ctypes.byref(event_base),
                                                ctypes.byref(error_base)):
            raise RuntimeError("the display has no XFixes")
        self.owner_notify = event_base.value  # XFixesSelectionNotify
        self.takes = {}  # selection -> [(owner, the server's time of the take)]
        for selection in ("PRIMARY", "CLIPBOARD"):
            self.takes[selection] = []
            self.xfixes.XFixesSelectSelectionInput(self.connection, self.window, self.atom(selection),
                                                   1)  # the owner set
        lib.XSync(self.connection, 0)

    def close(self):
        self.lib.XCloseDisplay(self.connection)

    def atom(self, name):
        return self.x.atom(name, self.connection) if name else 0

    def name(self, atom):
        return self.x.atom_name(atom, self.connection) if atom else None

    def _next(self, event):
        """Takes the next event in the queue, noting the takes of a selection."""
        self.lib.XNextEvent(self.connection, event)
        kind = event[0] & 0xFFFFFFFF
        if kind == self.owner_notify:
            # As longs: type, serial, send_event, display, window, subtype, owner, selection,
            # timestamp, selection_timestamp.
            self.takes[self.name(event[7])].append((event[6], event[9]))
        return kind

    def _answer(self, timeout=10):
        """Waits for the owner's SelectionNotify and gives it."""
        event = (ctypes.c_long * 24)()
        deadline = time.monotonic() + timeout
        fd = self.lib.XConnectionNumber(self.connection)
        while True:
            while self.lib.XPending(self.connection):
                if self._next(event) == self.SELECTION_NOTIFY:
                    return event
            if time.monotonic() > deadline:
                raise AssertionError("no answer from the selection's owner (after %d s)" % timeout)
            select.select([fd], [], [], 0.1)

    def taken(self, selection):
        """The server's time of the present owner's take of the selection: the take was
        over before the owner could be asked, so its notice is in by then."""
        owner = self.lib.XGetSelectionOwner(self.connection, self.atom(selection))
        event = (ctypes.c_long * 24)()
        while self.lib.XPending(self.connection):
            self._next(event)
        times = [when for who, when in self.takes[selection] if who == owner]
        if not owner or not times:
            raise AssertionError("no take of %s by its owner was seen" % selection)
        return times[-1]

    def _property(self, property, delete):
        """A property of the reader's window as numbers: (type, format, items), or None;
        `delete` takes it off the window as it is read, as an answer's reader must."""
        kind, format, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.lib.XGetWindowProperty(self.connection, self.window, property, 0, 1 << 24,
                                    1 if delete else 0, 0,
                                    ctypes.byref(kind), ctypes.byref(format), ctypes.byref(count),
                                    ctypes.byref(after), ctypes.byref(data))
        if not kind.value:
            return None
        if format.value == 32:
            items = list((ctypes.c_ulong * count.value).from_address(data.value)) if count.value else []
        else:
            items = ctypes.string_at(data.value, count.value * format.value // 8)
        if data.value:
            self.lib.XFree(data)
        return kind.value, format.value, items

    def _read(self, property):
        read = self._property(property, delete=True)
        if read is None:
            return None
        kind, format, value = read
        type_name = self.name(kind)
        if type_name in ("ATOM", "ATOM_PAIR"):
            value = [self.name(atom) for atom in value]
        return (type_name, format, value)

    def ask(self, selection, target, property="READ", pairs=None):
        """Sends the request and returns at once."""
        prop = self.atom(property)
        if pairs is not None:
            atoms = (ctypes.c_ulong * (2 * len(pairs)))(*[self.atom(name) for pair in pairs for name in pair])
            self.lib.XChangeProperty(self.connection, self.window, prop, self.atom("ATOM_PAIR"), 32, 0,
                                     atoms, len(atoms))
        self.lib.XConvertSelection(self.connection, self.atom(selection), self.atom(target), prop,
                                   self.window, 0)
        self.lib.XFlush(self.connection)

    # A requestor of the tests' own that breaks the rules, as a hostile client may: numbers
    # rather than names, requests forged with SendEvent (the server checks none of their
    # atoms), properties of any type, and windows that go before their answer.
    SELECTION_REQUEST = 30

    def owner(self, selection):
        return self.lib.XGetSelectionOwner(self.connection, self.atom(selection))

    def forge(self, selection, target, property, requestor=None, owner=None, to=None):
        """Sends a SelectionRequest of the test's making to window `to` (else the selection's
        owner); `target` and `property` are atom numbers, `requestor` and `owner` the
        windows it names (else the reader's and the one it goes to)."""
        lib = self.lib
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        event = (ctypes.c_long * 24)()
        # As longs: type, serial, send_event, display, owner, requestor, selection, target,
        # property, time.
        to = to or self.owner(selection)
        event[0], event[4], event[5] = self.SELECTION_REQUEST, owner or to, requestor or self.window
        event[6], event[7], event[8] = self.atom(selection), target, property
        lib.XSendEvent(self.connection, to, 0, 0, event)
        lib.XFlush(self.connection)

    def write(self, property, kind, format, items):
        """Sets the reader's `property` (a number) to `items` of type `kind` (a name) in
        `format` 8 (bytes), 16 or 32 (numbers)."""
        if format == 8:
            data, count = ctypes.create_string_buffer(bytes(items), len(items)), len(items)
        else:
            data = ((ctypes.c_ushort if format == 16 else ctypes.c_ulong) * len(items))(*items)
            count = len(items)
        self.lib.XChangeProperty(self.connection, self.window, property, self.atom(kind), format, 0,
                                 data, count)
        self.lib.XSync(self.connection, 0)

    def answer(self, timeout=10):
        """The next answer as numbers: (target, property)."""
        event = self._answer(timeout)
        return event[6], event[7]

    def raw(self, property):
        """A property of the reader's window as numbers: (type, format, items), or None."""
        return self._property(property, delete=False)

    def ask_and_vanish(self, selection, requests):
        """Asks from a window of its own for each (target, property, pairs) and destroys the
        window, all under a server grab: the owner sees the requests only once the window
        has gone."""
        lib = self.lib
        lib.XGrabServer.argtypes = lib.XUngrabServer.argtypes = [ctypes.c_void_p]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        window = lib.XCreateSimpleWindow(self.connection, lib.XDefaultRootWindow(self.connection),
                                         0, 0, 1, 1, 0, 0, 0)
        lib.XGrabServer(self.connection)
        for target, property, pairs in requests:
            if pairs is not None:
                atoms = (ctypes.c_ulong * len(pairs))(*pairs)
                lib.XChangeProperty(self.connection, window, property, self.atom("ATOM_PAIR"), 32, 0,
                                    atoms, len(atoms))
            lib.XConvertSelection(self.connection, self.atom(selection), target, property, window, 0)
        lib.XDestroyWindow(self.connection, window)
        lib.XUngrabServer(self.connection)
        lib.XSync(self.connection, 0)
        return window

    def convert(self, selection, target, property="READ", pairs=None):
        """The owner's answer for `target`; with `pairs` ((target, property) names), asks for
        MULTIPLE with them and gives (the pairs as answered, {property: answer})."""
        self.ask(selection, target, property, pairs)
        event = self._answer()
        # As longs: type, serial, send_event, display, requestor, selection, target, property.
        if not event[7]:
            return None
        answer = self._read(event[7])
        if answer is None:
            return self.NOT_WRITTEN
        if pairs is None or not answer or answer[0] != "ATOM_PAIR":
            return answer
        answered = list(zip(answer[2][::2], answer[2][1::2]))
        return answered, {p: self._read(self.atom(p)) for _, p in answered if p}
