"""The shipped program as a screen reader meets it on Linux: AT-SPI2 read with pyatspi
(Debian's python3-pyatspi), a real window under Xvfb and openbox, at-spi2-core's bus
launcher on a session bus of the test's own, and the scripted IP-echo service.

Run inside tests/netns_run.sh and dbus-run-session, one suite per run (pyatspi keeps the
first accessibility bus it finds for the life of the process):
  dbus-run-session -- /usr/bin/python3 test_a11y.py --app PATH SUITE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = None
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CAPTION = ".:: Vendrolix - By Equipe Vendrolix ::."
OK_REPLY = b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7"
# What a program that publishes itself on AT-SPI maps; none of it may load when
# accessibility is off.
A11Y_LIBRARIES = ("libatk-1.0", "libatk-bridge-2.0", "libatspi", "libglib-2.0", "libgobject-2.0",
                  "libgio-2.0", "libvendrolix-a11y", "libdbus-glib")


def atk_has_notification():
    """Whether this system's ATK has the "notification" signal (2.50 and later), which the
    bridge turns into an announcement; before it, the program announces through an object of
    role notification."""
    import gi
    gi.require_version("Atk", "1.0")
    from gi.repository import Atk
    return (Atk.get_major_version(), Atk.get_minor_version()) >= (2, 50)


def wait_for(predicate, timeout, what, pump=None):
    """Polls until predicate() is true and returns its value; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(0.01)


def session_call(*args):
    """A method call on the session bus with dbus-send; returns its printed reply."""
    return subprocess.run(["dbus-send", "--session", "--print-reply", *args], capture_output=True,
                          text=True, timeout=10)


def name_has_owner(name):
    reply = session_call("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", "string:" + name)
    return "boolean true" in reply.stdout


def activatable(name):
    reply = session_call("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.ListActivatableNames")
    return '"%s"' % name in reply.stdout


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def mapped_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


def private_home():
    """A home and runtime folder of the test's own, for everything it starts and for what
    the session bus starts by activation: the launcher keeps the switch in GSettings, the
    bridge puts its sockets in the runtime folder."""
    home = tempfile.mkdtemp(prefix="a11y-home.")
    private = {"HOME": home, "XDG_RUNTIME_DIR": os.path.join(home, "run"),
               "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_CACHE_HOME": os.path.join(home, "cache"), "GSETTINGS_BACKEND": "memory"}
    os.mkdir(private["XDG_RUNTIME_DIR"], 0o700)
    os.environ.update(private)
    reply = session_call("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.UpdateActivationEnvironment",
                         "dict:string:string:" + ",".join("%s,%s" % kv for kv in private.items()))
    assert reply.returncode == 0, reply.stderr
    return home


class Launcher:
    """at-spi2-core's bus launcher, owning org.a11y.Bus on the session bus."""

    def __init__(self, env, enabled, immediately):
        args = [LAUNCHER, "--a11y=%d" % enabled] + (["--launch-immediately"] if immediately else [])
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: name_has_owner("org.a11y.Bus"), 10, "the launcher to own org.a11y.Bus")
        if immediately:
            wait_for(lambda: children_of(self.process.pid), 10, "the accessibility bus to start")

    def set_enabled(self, enabled):
        reply = session_call("--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                             "string:org.a11y.Status", "string:IsEnabled",
                             "variant:boolean:" + ("true" if enabled else "false"))
        assert reply.returncode == 0, reply.stderr

    def stop(self):
        # Its accessibility bus ends with it, and the registry with that bus.
        helpers = children_of(self.process.pid)
        self.process.terminate()
        self.process.wait(10)
        for pid in helpers:
            wait_for(lambda: not running(pid), 10, "the accessibility bus %d to end" % pid)


class Monitor:
    """dbus-monitor on the session bus, its lines kept for waits."""

    def __init__(self, env, rule):
        self.process = subprocess.Popen(["dbus-monitor", "--session", rule], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        # A monitor is told that it lost its own name once it monitors.
        self.wait("member=NameLost", "dbus-monitor to start")

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line)

    def text(self):
        with self.lock:
            return "".join(self.lines)

    def wait(self, needle, what, timeout=10):
        wait_for(lambda: needle in self.text(), timeout, what)

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


STATUS_QUERY = "member=GetAll"


class PrivateHome:
    """Mixed in before a harness.DesktopSession: the class's own home, made before the
    desktop, which takes its environment."""

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        cls.home = private_home()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.home, ignore_errors=True)


class AccessibilityOn(PrivateHome):
    """Mixed in before a harness.DesktopSession: accessibility on from the start, the launcher
    with --a11y=1 and its bus running, and a reader recording the class's `events`."""

    events = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.launcher = Launcher(cls.desktop.env, enabled=True, immediately=True)
        cls.at = Accessible()
        cls.at.record(*cls.events)

    @classmethod
    def tearDownClass(cls):
        cls.launcher.stop()
        super().tearDownClass()


class Session(PrivateHome, harness.DesktopSession):
    """A desktop, the scripted service and the program; subclasses say how the session's
    accessibility is set up."""

    def setUp(self):
        self.service.script(OK_REPLY)
        self.done = self.service.finished
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.kill()

    def start_app(self):
        self.app = harness.App(self.desktop, [APP])
        return self.app

    def press_by_keyboard(self):
        self.desktop.key("Tab", "Return")  # from the field, where the focus starts

    def wait_lookup(self):
        self.assertTrue(self.service.wait_finished(self.done + 1), "no lookup ended")
        self.done += 1

    def appears_once_launched(self, env, then=lambda: None, timeout=10):
        """Watches the bus of `env` while then() runs, waits for the program's status query
        there, starts the launcher with accessibility on and finds the program on AT-SPI."""
        monitor = Monitor(env, "type='method_call',destination='org.a11y.Bus'")
        launcher = None
        try:
            then()
            monitor.wait(STATUS_QUERY, "the program's status query", timeout)
            launcher = Launcher(env, enabled=True, immediately=True)
            self.assertEqual(Accessible().find(self.app.process.pid)[0].name, CAPTION)
        finally:
            monitor.stop()
            if launcher:
                launcher.stop()


class Accessible:
    """pyatspi, imported only where a suite wants the accessibility bus (importing it
    asks for the bus's address, which starts it)."""

    def __init__(self):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []

    def pump(self):
        while self.context.iteration(False):
            pass

    def find(self, pid, timeout=10):
        def lookup():
            for app in self.pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    return app
            return None
        return wait_for(lookup, timeout, "process %d on the AT-SPI desktop" % pid, self.pump)

    def record(self, *event_types):
        def note(event):
            try:
                role = event.source.getRole()
            except Exception:  # noqa: BLE001 - a source gone meanwhile
                role = None
            self.events.append((event.type, role, event.detail1, event.any_data))
        self.pyatspi.Registry.registerEventListener(note, *event_types)
        self._note = note
        return note

    def wait_event(self, match, what, timeout=10, start=0):
        """The index of the first recorded event from `start` on for which match() holds."""
        def found():
            for i in range(start, len(self.events)):
                if match(self.events[i]):
                    return i + 1
            return None
        return wait_for(found, timeout, what, self.pump) - 1


def child_by_role(frame, role):
    for child in frame:
        if child.getRole() == role:
            return child
    raise AssertionError("no child with role %s" % role)


def states(accessible, pyatspi):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


class Reading(AccessibilityOn, Session):
    """Accessibility on from the start: the launcher with --a11y=1 and its bus running."""

    events = ("object:state-changed:focused", "focus:", "object:text-changed",
              "object:text-selection-changed", "window:activate", "window:deactivate")

    def setUp(self):
        super().setUp()
        self.start_app()
        self.accessible = self.at.find(self.app.process.pid)
        self.frame = self.accessible[0]
        self.field = child_by_role(self.frame, self.at.pyatspi.ROLE_TEXT)
        self.button = child_by_role(self.frame, self.at.pyatspi.ROLE_PUSH_BUTTON)

    def click(self, accessible):
        box = accessible.queryComponent().getExtents(self.at.pyatspi.DESKTOP_COORDS)
        self.desktop.click(box.x + box.width // 2, box.y + box.height // 2)

    def field_text(self):
        text = self.field.queryText()
        return text.getText(0, -1)

    def wait_field(self, expected):
        wait_for(lambda: self.field_text() == expected, 10, "the field to read %r" % expected,
                 self.at.pump)

    def test_tree_roles_names_and_states(self):
        pyatspi = self.at.pyatspi
        self.assertEqual(self.accessible.getRole(), pyatspi.ROLE_APPLICATION)
        self.assertEqual(self.accessible.name, "vendrolix")
        self.assertEqual(self.accessible.childCount, 1)
        self.assertEqual(self.frame.getRole(), pyatspi.ROLE_FRAME)
        self.assertEqual(self.frame.name, CAPTION)
        self.assertLessEqual({"active", "showing", "visible"}, states(self.frame, pyatspi))
        rows = [(c.getRole(), c.name) for c in self.frame]
        self.assertEqual(rows, [(pyatspi.ROLE_TEXT, "Endereço IP público"), (pyatspi.ROLE_PUSH_BUTTON, "Vendrolix"),
                                (pyatspi.ROLE_LABEL, "Equipe Vendrolix")] +
                         ([] if atk_has_notification() else [(pyatspi.ROLE_NOTIFICATION, "")]))
        self.assertLessEqual({"focusable", "focused", "read only", "single line", "selectable text",
                              "showing", "visible"}, states(self.field, pyatspi))
        self.assertNotIn("editable", states(self.field, pyatspi))
        self.assertLessEqual({"focusable", "showing", "visible"}, states(self.button, pyatspi))
        action = self.button.queryAction()
        self.assertEqual((action.nActions, action.getName(0)), (1, "click"))
        # GLib's main context runs inside the window's loop: no thread of its own.
        self.assertEqual(len(os.listdir("/proc/%d/task" % self.app.process.pid)), 1)
        # Every control lies inside the window, where the window says it is.
        frame_box = self.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y, _, _ = self.app.geometry()
        self.assertEqual((frame_box.x, frame_box.y), (x, y))
        for child in self.frame:
            box = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.assertTrue(frame_box.x <= box.x and box.x + box.width <= frame_box.x + frame_box.width and
                            frame_box.y <= box.y and box.y + box.height <= frame_box.y + frame_box.height,
                            child.name)

    def test_text_before_and_after_a_lookup_and_the_click_action(self):
        pyatspi = self.at.pyatspi
        self.assertEqual(self.field_text(), "")
        self.click(self.button)
        self.wait_lookup()
        self.wait_field("203.0.113.7")
        text = self.field.queryText()
        self.assertEqual(text.characterCount, 11)
        attributes, start, end = text.getAttributeRun(3)
        self.assertEqual((start, end), (0, 11))
        self.assertIn("family-name:Verdana", attributes)
        # The action returns before the lookup it starts, whose outcome then replaces the text.
        self.service.script(b"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n198.51.100.2")
        start = len(self.at.events)
        self.assertTrue(self.button.queryAction().doAction(0))
        self.wait_lookup()
        inserted = self.at.wait_event(
            lambda e: e[0] == "object:text-changed:insert" and e[1] == pyatspi.ROLE_TEXT, "text-changed:insert",
            start=start)
        self.assertEqual(self.at.events[inserted][3], "198.51.100.2")
        removed = [e for e in self.at.events[start:inserted] if e[0] == "object:text-changed:delete"]
        self.assertEqual([e[3] for e in removed], ["203.0.113.7"])
        self.assertEqual(self.field_text(), "198.51.100.2")
        # A failure shows its message the same way.
        self.service.script(None)
        self.button.queryAction().doAction(0)
        self.wait_lookup()
        self.wait_field("Internet Desconectada")

    def test_bytes_that_are_not_utf8_read_as_the_window_draws_them(self):
        # A byte that starts no well-formed sequence (overlong, cut short) shows, and reads, as
        # its CP1252 or Latin-1 character; an encoded surrogate, which FLTK decodes but no font
        # draws, reads as U+FFFD: the bus carries only valid UTF-8.
        bodies = [(b"caf\xe9", "caf\u00e9"), (b"caf\xc3\xa9 \x80", "caf\u00e9 \u20ac"),
                  (b"caf\xed\xa0\x80!", "caf\ufffd!"), (b"\xed\xbf\xbf\xed\xa0\x80", "\ufffd\ufffd"),
                  (b"\xc0\xaf \xe0\x80\xaf \xe2\x82", "\u00c0\u00af \u00e0\u20ac\u00af \u00e2\u201a")]
        for body, spoken in bodies:
            self.service.script(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
            self.button.queryAction().doAction(0)
            self.wait_lookup()
            self.wait_field(spoken)
            self.assertEqual(self.field.queryText().characterCount, len(spoken))

    def test_a_word_query_on_the_largest_body_answers(self):
        # One word as long as the largest body: a query walks it once, never once a character.
        body = b"x" * (1 << 20)
        self.service.script(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        self.button.queryAction().doAction(0)
        self.wait_lookup()
        wait_for(lambda: self.field.queryText().characterCount == len(body), 10, "the long text",
                 self.at.pump)
        word, start, end = self.field.queryText().getTextAtOffset(
            len(body) // 2, self.at.pyatspi.TEXT_BOUNDARY_WORD_START)
        self.assertEqual((start, end, len(word)), (0, len(body), len(body)))
        self.assertTrue(self.app.alive())

    def focus_moves_to(self, role, keys, start):
        pyatspi = self.at.pyatspi
        self.desktop.key(*keys)
        index = self.at.wait_event(lambda e: e[0] == "object:state-changed:focused" and e[2] == 1,
                                   "a focus event after %s" % (keys,), start=start)
        self.assertEqual(self.at.events[index][1], role, keys)
        self.at.wait_event(lambda e: e[0] == "focus:", "focus: after %s" % (keys,), start=start)
        self.assertIn("focused", states(self.button if role == pyatspi.ROLE_PUSH_BUTTON else self.field, pyatspi))
        return index

    def test_a_focus_event_for_every_move(self):
        pyatspi = self.at.pyatspi
        self.button.queryAction().doAction(0)  # a text to select on the way in
        self.wait_lookup()
        self.wait_field("203.0.113.7")
        # (keys, where the focus goes, whether the selection changes on the way)
        moves = [(["Tab"], pyatspi.ROLE_PUSH_BUTTON, False), (["Tab"], pyatspi.ROLE_TEXT, True),
                 (["shift+Tab"], pyatspi.ROLE_PUSH_BUTTON, False),
                 (["shift+Tab"], pyatspi.ROLE_TEXT, False),
                 (["Tab"], pyatspi.ROLE_PUSH_BUTTON, False), (["Down"], pyatspi.ROLE_TEXT, False),
                 (["shift+Tab"], pyatspi.ROLE_PUSH_BUTTON, False), (["Left"], pyatspi.ROLE_TEXT, False)]
        for keys, role, selects in moves:
            start = len(self.at.events)
            focus = self.focus_moves_to(role, keys, start)
            if selects:
                # Entering the field by keyboard selects its text: told after the focus.
                selected = self.at.wait_event(lambda e: e[0] == "object:text-selection-changed",
                                              "the selection after %s" % keys, start=start)
                self.assertLess(focus, selected)
                text = self.field.queryText()
                self.assertEqual((text.getNSelections(), text.getSelection(0), text.caretOffset),
                                 (1, (0, 11), 0))
        # An assistive tool moves the caret, which ends the selection.
        text = self.field.queryText()
        self.assertTrue(text.setCaretOffset(4))
        self.assertEqual((text.caretOffset, text.getNSelections()), (4, 0))
        self.assertTrue(text.setSelection(0, 2, 6))
        self.assertEqual(text.getSelection(0), (2, 6))
        self.assertEqual(text.getTextAtOffset(6, self.at.pyatspi.TEXT_BOUNDARY_CHAR), ("1", 6, 7))
        # A click moves the focus too.
        start = len(self.at.events)
        self.desktop.key("Tab")
        self.at.wait_event(lambda e: e[0] == "object:state-changed:focused" and e[2] == 1 and
                           e[1] == pyatspi.ROLE_PUSH_BUTTON, "focus on the button", start=start)
        start = len(self.at.events)
        self.click(self.field)
        self.at.wait_event(lambda e: e[0] == "object:state-changed:focused" and e[2] == 1 and
                           e[1] == pyatspi.ROLE_TEXT, "focus on the clicked field", start=start)

    def test_window_deactivated_and_activated(self):
        pyatspi = self.at.pyatspi
        start = len(self.at.events)
        other = subprocess.Popen(["xmessage", "-name", "other", "another window"], env=self.desktop.env)
        try:
            self.at.wait_event(lambda e: e[0] == "window:deactivate", "window:deactivate", start=start)
            self.assertNotIn("active", states(self.frame, pyatspi))
            start = len(self.at.events)
            self.desktop.run("xdotool", "windowactivate", "--sync", str(self.app.window))
            self.at.wait_event(lambda e: e[0] == "window:activate", "window:activate", start=start)
            self.at.wait_event(lambda e: e[0] == "object:state-changed:focused" and e[2] == 1,
                               "the focus back in the window", start=start)
            self.assertIn("active", states(self.frame, pyatspi))
        finally:
            other.kill()
            other.wait()

    def test_keys_reach_keystroke_listeners_which_may_take_them(self):
        pyatspi = self.at.pyatspi
        seen = []
        take = [True]

        def listener(event):
            seen.append((event.type, event.id, event.event_string))
            return take[0] and event.event_string == "Tab"

        pyatspi.Registry.registerKeystrokeListener(listener, mask=0, kind=(pyatspi.KEY_PRESSED_EVENT,))
        try:
            # A Tab the listener takes never reaches the window: the focus stays in the field.
            self.desktop.key("Tab")
            wait_for(lambda: seen, 10, "the Tab at the keystroke listener", self.at.pump)
            self.assertEqual(seen[0][1:], (0xff09, "Tab"))
            take[0] = False
            start = len(self.at.events)
            self.focus_moves_to(pyatspi.ROLE_PUSH_BUTTON, ["Tab"], start)
            self.assertEqual(len(seen), 2)
        finally:
            pyatspi.Registry.deregisterKeystrokeListener(listener, mask=0, kind=(pyatspi.KEY_PRESSED_EVENT,))

    def test_keys_carry_the_text_gtk_gives_them(self):
        # GTK 3's rule: what the key typed when that starts with a graphic character, else
        # the keysym's name. A screen reader echoes a key by this text.
        pyatspi = self.at.pyatspi
        seen = []

        def listener(event):
            seen.append(event.event_string)
            return False

        keys = [("ctrl+a", ["Control_L", "a"]), ("shift+a", ["Shift_L", "A"]), ("space", ["space"]),
                ("period", ["."])]
        masks = [0, 1 << pyatspi.MODIFIER_SHIFT, 1 << pyatspi.MODIFIER_CONTROL]
        kind = (pyatspi.KEY_PRESSED_EVENT,)
        pyatspi.Registry.registerKeystrokeListener(listener, mask=masks, kind=kind)
        try:
            for keys_pressed, texts in keys:
                del seen[:]
                self.desktop.key(keys_pressed)
                wait_for(lambda: len(seen) >= len(texts), 10, "the keys of %s" % keys_pressed, self.at.pump)
                self.assertEqual(seen, texts, keys_pressed)
        finally:
            pyatspi.Registry.deregisterKeystrokeListener(listener, mask=masks, kind=kind)

    def test_the_credit_reads_where_the_window_draws_it(self):
        pyatspi = self.at.pyatspi
        label = child_by_role(self.frame, pyatspi.ROLE_LABEL)
        text = label.queryText()
        credit = "Equipe Vendrolix"
        self.assertEqual((text.getText(0, -1), text.characterCount), (credit, len(credit)))
        # As a GtkLabel that cannot be selected: a caret at the start, nothing selected, and
        # neither can be set.
        self.assertEqual((text.caretOffset, text.getNSelections()), (0, 0))
        self.assertFalse(text.setCaretOffset(3))
        self.assertFalse(text.addSelection(0, 3))
        # Each character's box follows the one before, and the middle of a box is its character.
        boxes = [text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS) for i in range(len(credit))]
        for i, (x, y, width, height) in enumerate(boxes):
            self.assertGreater(width, 0, i)
            if i:
                before = boxes[i - 1]
                self.assertEqual((x, y, height), (before[0] + before[2], before[1], before[3]), i)
            middle = (x + width // 2, y + height // 2)
            self.assertEqual(text.getOffsetAtPoint(*middle, pyatspi.DESKTOP_COORDS), i)
        # The text's ink, as the window shows it, begins in the first box and ends in the last.
        left, top = boxes[0][0], boxes[0][1]
        right, bottom = boxes[-1][0] + boxes[-1][2], top + boxes[0][3]
        shot = harness.Screenshot(self.desktop, self.app.window)
        wx, wy, _, _ = self.app.geometry()
        face = shot(1, 1)  # the form's own colour, which the label's box is painted in
        box = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        ink = [(x, y) for x in range(box.x, box.x + box.width) for y in range(box.y, box.y + box.height)
               if shot(x - wx, y - wy) != face]
        self.assertTrue(ink, "no text drawn in the label's box")
        xs, ys = [x for x, _ in ink], [y for _, y in ink]
        self.assertTrue(left <= min(xs) < boxes[0][0] + boxes[0][2] and boxes[-1][0] <= max(xs) < right,
                        (min(xs), max(xs), boxes[0], boxes[-1]))
        self.assertTrue(top <= min(ys) and max(ys) < bottom, (min(ys), max(ys), top, bottom))


class SwitchedOn(Session):
    """Accessibility off when the program starts, switched on while it runs."""

    def test_the_program_appears_once_accessibility_is_enabled(self):
        launcher = Launcher(self.desktop.env, enabled=False, immediately=False)
        monitor = Monitor(self.desktop.env, "type='method_call',destination='org.a11y.Bus'")
        try:
            self.start_app()
            monitor.wait(STATUS_QUERY, "the program's status query")
            self.assertEqual(children_of(launcher.process.pid), [], "the bus started while off")
            launcher.set_enabled(True)
            at = Accessible()
            app = at.find(self.app.process.pid)
            self.assertEqual(app[0].name, CAPTION)
        finally:
            monitor.stop()
            launcher.stop()


class StartedLater(Session):
    """No bus launcher when the program starts; one started later with accessibility on."""

    def test_the_program_appears_once_the_launcher_starts(self):
        self.appears_once_launched(self.desktop.env, self.start_app)


class Off(Session):
    """Accessibility off: nothing of it starts or loads, whether the launcher runs or can
    only be activated."""

    def check_nothing_started(self, launcher):
        monitor = Monitor(self.desktop.env, "type='method_call',destination='org.a11y.Bus'")
        try:
            self.start_app()
            monitor.wait(STATUS_QUERY, "the program's status query")
            self.press_by_keyboard()
            self.wait_lookup()
            loaded = mapped_libraries(self.app.process.pid)
            self.assertEqual([lib for lib in loaded if lib.startswith(A11Y_LIBRARIES)], [])
            self.assertNotIn("GetAddress", monitor.text())
            if launcher:
                self.assertEqual(children_of(launcher.process.pid), [], "the accessibility bus started")
            else:
                self.assertFalse(name_has_owner("org.a11y.Bus"), "the bus launcher was activated")
            self.assertNotIn(b"AT_SPI_BUS(", self.desktop.run("xprop", "-root"))
            self.assertTrue(self.app.alive())
        finally:
            monitor.stop()

    def test_with_the_launcher_only_activatable(self):
        self.assertTrue(activatable("org.a11y.Bus"), "org.a11y.Bus cannot be activated here")
        self.assertFalse(name_has_owner("org.a11y.Bus"))
        self.check_nothing_started(None)

    def test_with_the_launcher_running_and_accessibility_disabled(self):
        launcher = Launcher(self.desktop.env, enabled=False, immediately=False)
        try:
            self.check_nothing_started(launcher)
        finally:
            launcher.stop()


def cpu_seconds(pid):
    """The processor time the process has used so far, user and system."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sockets_of(pid):
    found = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:"):
            found.add(target)
    return found


class SessionBus:
    """A session bus of the program's own at a fixed path, which the test can stop, end
    and start again where the program looks for it. Each start has a guid of its own, as a
    restarted bus does."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.path = os.path.join(folder, "bus")
        self.process = None
        self.start()

    def start(self):
        # The address is printed once the bus listens.
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + self.path,
             "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        assert self.address.startswith("unix:path="), self.address
        self.env = dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS=self.address)

    def state(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def pause(self):
        """Stopped, the bus still takes connections (the kernel queues them) and never
        answers."""
        self.process.send_signal(signal.SIGSTOP)
        wait_for(lambda: self.state() == "T", 10, "the bus to stop")

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def end(self):
        self.process.kill()
        self.process.wait(10)
        self.process.stdout.close()


class BusTrouble(Session):
    """Accessibility off and the program watching the desktop's status on a session bus
    that goes away, comes back or stops answering: the window goes on serving, idle."""

    def setUp(self):
        super().setUp()
        self.bus = SessionBus(self.desktop, tempfile.mkdtemp(prefix="bus.", dir=self.home))

    def tearDown(self):
        super().tearDown()
        self.bus.resume()
        self.bus.end()

    def start_watching(self):
        """The program started on the bus, once it has asked for the status."""
        monitor = Monitor(self.bus.env, "type='method_call',destination='org.a11y.Bus'")
        try:
            self.app = harness.App(self.desktop, [APP], env=self.bus.env)
            monitor.wait(STATUS_QUERY, "the program's status query")
        finally:
            monitor.stop()

    def end_bus(self):
        """Ends the bus under the watching program, and waits for the program to close its
        end."""
        pid = self.app.process.pid
        before = sockets_of(pid)
        self.bus.end()
        wait_for(lambda: not before <= sockets_of(pid), 10, "the program to close its bus connection")

    def press(self, first):
        # The focus starts in the field and stays on the button after a press.
        self.desktop.key(*(["Tab", "Return"] if first else ["Return"]))
        self.assertTrue(self.service.wait_finished(self.done + 1, timeout=10), "the press was not served")
        self.done += 1

    def said(self):
        self.app.log.seek(0)
        return self.app.log.read()

    def test_a_bus_that_goes_away_leaves_the_window_idle_and_serving(self):
        self.start_watching()
        pid = self.app.process.pid
        self.end_bus()
        # Ten presses served, each on a new connection (the first takes the bus's old
        # number), while the loop between them waits on the keyboard: a loop that spins on a
        # closed descriptor takes most of a core over that time.
        used, began = cpu_seconds(pid), time.monotonic()
        for i in range(10):
            self.press(first=i == 0)
        used, took = cpu_seconds(pid) - used, time.monotonic() - began
        self.assertLess(used, 0.05 + 0.1 * took, "%.2f s of processor in %.2f s" % (used, took))
        self.assertTrue(self.app.alive())
        self.assertEqual(self.said(), b"")

    def test_a_bus_that_comes_back_is_watched_again(self):
        self.start_watching()
        self.end_bus()
        self.press(first=True)
        self.bus.start()
        # The launcher and the screen reader's side on the program's bus.
        session = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        try:
            # The program tries again less and less often, at most every 16 s.
            self.appears_once_launched(self.bus.env, timeout=40)
        finally:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = session
        self.assertEqual(self.said(), b"")

    def test_a_stopped_bus_never_freezes_the_window(self):
        monitor = Monitor(self.bus.env, "type='method_call',destination='org.a11y.Bus'")
        try:
            self.bus.pause()
            self.app = harness.App(self.desktop, [APP], env=self.bus.env)
            pid = self.app.process.pid
            shown = harness.Screenshot(self.desktop, self.app.window).pixels
            used, began = cpu_seconds(pid), time.monotonic()
            self.press(first=True)
            wait_for(lambda: harness.Screenshot(self.desktop, self.app.window).pixels != shown, 10,
                     "the window to show the press")
            self.press(first=False)
            used, took = cpu_seconds(pid) - used, time.monotonic() - began
            self.assertLess(used, 0.05 + 0.1 * took, "%.2f s of processor in %.2f s" % (used, took))
            # Once the bus answers, the program carries on and asks for the status.
            self.bus.resume()
            monitor.wait(STATUS_QUERY, "the program's status query once the bus answers")
            self.assertTrue(self.app.alive())
            self.assertEqual(self.said(), b"")
        finally:
            monitor.stop()


class Missing(Session):
    """Accessibility on, but the plugin cannot be had: the program runs on without it."""

    def test_without_a_loadable_plugin(self):
        launcher = Launcher(self.desktop.env, enabled=True, immediately=True)
        # (what lies beside the program's copy)
        cases = [("no plugin", None), ("a plugin that does not load", b"not a shared object\n")]
        try:
            for case, plugin in cases:
                folder = tempfile.mkdtemp(prefix="a11y-missing.", dir=self.home)
                program = os.path.join(folder, "vendrolix")
                shutil.copy(APP, program)
                if plugin is not None:
                    with open(os.path.join(folder, "libvendrolix-a11y.so"), "wb") as f:
                        f.write(plugin)
                monitor = Monitor(self.desktop.env, "type='method_call',destination='org.a11y.Bus'")
                try:
                    self.app = harness.App(self.desktop, [program])
                    monitor.wait(STATUS_QUERY, "the status query (%s)" % case)
                    self.press_by_keyboard()
                    self.wait_lookup()
                    self.assertTrue(self.app.alive(), case)
                    loaded = mapped_libraries(self.app.process.pid)
                    self.assertNotIn("libvendrolix-a11y.so", loaded, case)
                finally:
                    monitor.stop()
                    self.app.kill()
                    self.app = None
        finally:
            launcher.stop()


if __name__ == "__main__":
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
