"""The window follows the desktop's scale while it is open: a real XSETTINGS daemon
(xfsettingsd, from Xfce) whose Xft/DPI is changed through xfconf as Xfce's settings dialog
changes it, and the Xft.dpi resource changed with xrdb where no daemon publishes Xft/DPI.
After each change the open window must be the one a fresh start at that scale shows in the
same state (the same press, the field focused from the keyboard, all of its text selected),
pixel for pixel, with its top-left corner where it was and its selection kept; a screen
reader must read the new extents and font.

Run inside tests/netns_run.sh, on a session bus of its own (xfsettingsd keeps its settings
in xfconfd, which the bus starts; pyatspi keeps the first accessibility bus it finds, so one
suite per run):
  dbus-run-session -- python3 test_scale.py --app PATH SUITE
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_a11y  # noqa: E402
from test_colours import XSettingsDaemon  # noqa: E402
from test_window import OK_REPLY  # noqa: E402

APP = None
ADDRESS = b"203.0.113.7"


class Picture:
    """The client area's size and pixels, as xwd reads them."""

    def __init__(self, desktop, window):
        shot = harness.Screenshot(desktop, window)
        self.size = (shot.width, shot.height)
        row = shot.width * shot.bits_per_pixel // 8
        self.rows = [shot.pixels[y * shot.bytes_per_line:y * shot.bytes_per_line + row]
                     for y in range(shot.height)]

    def cropped(self, width, height):
        """Its top-left part, `width` by `height`."""
        part = Picture.__new__(Picture)
        part.size = (width, height)
        row = len(self.rows[0]) * width // self.size[0] if self.rows else 0
        part.rows = [r[:row] for r in self.rows[:height]]
        return part

    def differences(self, other):
        """What differs from `other`, said in words; empty when nothing does."""
        if self.size != other.size:
            return "size %dx%d, not %dx%d" % (self.size + other.size)
        rows = [y for y, (a, b) in enumerate(zip(self.rows, other.rows)) if a != b]
        return "rows %s differ" % rows[:20] if rows else ""


def frame_corner(desktop, window):
    """Where the window manager's frame round the window begins on the screen: the window's
    ancestor that is a child of the root window."""
    while True:
        said = desktop.run("xwininfo", "-tree", "-id", str(window)).decode()
        root = int(said.split("Root window id:", 1)[1].split()[0], 16)
        parent = int(said.split("Parent window id:", 1)[1].split()[0], 16)
        if parent == root:
            return harness.App.geometry_of(desktop, window)[:2]
        window = parent


class Scale(harness.DesktopSession):
    """A desktop and the scripted service; subclasses say where the scale comes from."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.service.script(OK_REPLY)

    def setUp(self):
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()

    def set_scale(self, dpi):
        raise NotImplementedError

    def start_in_state(self):
        """The program, its button pressed from the keyboard and the answer shown, then the
        focus back in the field, which selects all of it."""
        done = self.service.finished
        app = harness.App(self.desktop, [APP])
        self.apps.append(app)
        self.desktop.key("Tab", "Return")  # from the field, where the focus starts
        self.assertTrue(self.service.wait_finished(done + 1), "no lookup ended")
        self.desktop.key("Tab")
        # The selection is the program's once it has taken the key.
        harness.wait_until(lambda: self.desktop.clipboard("primary") == ADDRESS, 10,
                           "the field's text was not selected")
        return app

    def fresh(self, dpi):
        """What a start at `dpi` shows in that state."""
        self.set_scale(dpi)
        app = self.start_in_state()
        picture = Picture(self.desktop, app.window)
        app.kill()
        self.apps.remove(app)
        return picture

    def wait_picture(self, app, expected, what):
        """Waits until the window shows `expected` (the window manager resizes it, then the
        program draws it at the new size)."""
        last = [None]

        def same():
            last[0] = Picture(self.desktop, app.window).differences(expected)
            return not last[0]
        harness.wait_until(same, 10, lambda: "%s: %s" % (what, last[0]))

    def follow(self, start, changes):
        """Starts at `start`, then changes the scale to each of `changes` while the window is
        open, each time comparing the window with a fresh start at that scale."""
        expected = {scale: self.fresh(scale) for scale in (start, *changes)}
        self.assertEqual(len({e.size for e in expected.values()}), len(expected),
                         "the scales tried give windows of different sizes")
        self.set_scale(start)
        app = self.start_in_state()
        self.wait_picture(app, expected[start], "a start at %d dpi twice" % start)
        corner, frame = app.geometry()[:2], frame_corner(self.desktop, app.window)
        for scale in changes:
            self.set_scale(scale)
            harness.wait_until(lambda: app.geometry()[2:] == expected[scale].size, 10,
                               lambda: "at %r the window is %s, not %s" %
                               (scale, app.geometry()[2:], expected[scale].size))
            self.wait_picture(app, expected[scale], "after the change to %r" % (scale,))
            self.assertEqual(app.geometry()[:2], corner, "the window moved at %r" % (scale,))
            self.assertEqual(frame_corner(self.desktop, app.window), frame,
                             "the frame moved at %r" % (scale,))
            self.assertEqual(self.desktop.clipboard("primary"), ADDRESS)
            self.assertEqual(app.xdotool_says("getwindowfocus"), str(app.window))
        # Resized by hand afterwards, the window gives the room to the far edges: every
        # control stays where the last layout put it.
        width, height = expected[changes[-1]].size
        self.desktop.run("xdotool", "windowsize", str(app.window), str(width + 40), str(height + 20))
        harness.wait_until(lambda: app.geometry()[2:] == (width + 40, height + 20), 10,
                           "the window manager did not resize the window")
        last = [None]

        def kept():
            last[0] = Picture(self.desktop, app.window).cropped(width, height).differences(
                expected[changes[-1]])
            return not last[0]
        harness.wait_until(kept, 10, lambda: "resized by hand: %s" % last[0])
        self.assertTrue(app.alive())


def store_dpi(desktop, dpi):
    """Xft/DPI in xfconf's store, as Xfce's settings dialog writes it: in dots per inch, -1
    for none."""
    subprocess.run(["xfconf-query", "-c", "xsettings", "-p", "/Xft/DPI", "-n", "-t", "int", "-s",
                    str(dpi)], env=desktop.env, check=True)


class DaemonScale(Scale):
    """xfsettingsd publishes Xft/DPI; its own Xft.dpi resource, which it writes beside it,
    says the same."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        store_dpi(cls.desktop, 192)
        cls.daemon = XSettingsDaemon(cls.desktop)

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()
        super().tearDownClass()

    def published(self):
        return (self.daemon.settings() or {}).get("Xft/DPI")

    def set_scale(self, dpi):
        before = self.published()
        store_dpi(self.desktop, dpi)
        if dpi > 0:
            # The daemon publishes it in 1024ths of a dot per inch.
            want = "%d" % (dpi * 1024)
            done = lambda: self.published() == dpi * 1024  # noqa: E731
        else:
            # Unset, it publishes a DPI of its own reckoning from the display's size in
            # millimetres, which differs between its releases (96 for this display on Debian
            # 12's xfsettingsd, 95 on Debian 13's): whatever it is, in place of the last one.
            want = "a value other than %r" % before
            done = lambda: self.published() not in (None, before)  # noqa: E731
        harness.wait_until(done, 10,
                           lambda: "xfsettingsd publishes %r, not %s" % (self.published(), want))

    def test_192_then_96_then_144(self):
        self.follow(192, (96, 144))

    def test_a_burst_of_changes_ends_at_the_last(self):
        # Changed faster than the window is laid out, it is laid out for the last one.
        expected = {scale: self.fresh(scale) for scale in (96, 144)}
        self.set_scale(96)
        app = self.start_in_state()
        self.wait_picture(app, expected[96], "a start at 96 dpi")
        for dpi in (192, 120, 168) * 5:
            store_dpi(self.desktop, dpi)
        self.set_scale(144)
        self.wait_picture(app, expected[144], "after a burst of changes that ends at 144")
        self.assertEqual(self.desktop.clipboard("primary"), ADDRESS)
        self.assertTrue(app.alive())

    def test_unset_in_xfconf(self):
        # Unset, the daemon publishes the display's own DPI (and drops the Xft.dpi resource
        # it wrote).
        self.follow(144, (-1,))


def merge_dpi(desktop, dpi):
    subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % dpi, env=desktop.env, check=True)


class ResourceScale(Scale):
    """No daemon: the Xft.dpi resource, changed as `xrdb -merge` changes it."""

    def set_scale(self, dpi):
        merge_dpi(self.desktop, dpi)

    def test_192_then_144_then_96(self):
        self.follow(192, (144, 96))

    def test_a_daemon_that_ends_leaves_the_resource_to_count(self):
        self.set_scale(144)
        app = self.start_in_state()
        at_144 = app.geometry()[2:]
        store_dpi(self.desktop, 192)
        daemon = XSettingsDaemon(self.desktop)
        try:
            harness.wait_until(lambda: app.geometry()[2:] != at_144, 10,
                               "the window did not follow a daemon that started")
            # The daemon wrote its own Xft.dpi; another is merged while it runs.
            self.set_scale(144)
        finally:
            daemon.stop()
        # As in GTK 3, the settings of a daemon that ended count no more: the resource does.
        harness.wait_until(lambda: app.geometry()[2:] == at_144, 10,
                           lambda: "after the daemon ended the window is %s, not %s" %
                           (app.geometry()[2:], at_144))


class AccessibleScale(test_a11y.AccessibilityOn, Scale):
    """A screen reader's view: after a change the frame and every control report the
    extents and the font of a fresh start at the new scale, and each tells of its new bounds."""

    events = ("object:bounds-changed",)

    def set_scale(self, dpi):
        merge_dpi(self.desktop, dpi)

    def seen(self, app):
        """The frame's size, each control's extents within it and the field's font, as AT-SPI
        reads them."""
        pyatspi = self.at.pyatspi
        frame = self.at.find(app.process.pid)[0]
        box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        controls = []
        for child in frame:
            if child.getRole() == pyatspi.ROLE_NOTIFICATION:
                continue
            c = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            controls.append((child.name, c.x - box.x, c.y - box.y, c.width, c.height))
            if child.getRole() == pyatspi.ROLE_TEXT:
                font = child.queryText().getDefaultAttributes()
        return {"window": (box.x, box.y, box.width, box.height), "controls": controls,
                "font": font}

    def read_fresh(self, dpi):
        self.set_scale(dpi)
        app = self.start_in_state()
        seen = self.seen(app)
        app.kill()
        self.apps.remove(app)
        return seen

    def test_extents_and_font_after_a_change(self):
        expected = self.read_fresh(96)
        self.set_scale(192)
        app = self.start_in_state()
        before = self.seen(app)
        start = len(self.at.events)
        self.set_scale(96)
        harness.wait_until(lambda: self.seen(app)["window"][2:] == expected["window"][2:], 10,
                           lambda: "the frame's extents stayed %s" % (self.seen(app)["window"],))
        now = self.seen(app)
        self.assertEqual(now["controls"], expected["controls"])
        self.assertEqual(now["font"], expected["font"])
        self.assertEqual(now["window"][:2], before["window"][:2])
        # The accessible extents follow the layout at once; the X window follows when the
        # window manager has taken the new size.
        harness.wait_until(lambda: app.geometry() == now["window"], 10,
                           lambda: "the X window is %s, its accessible frame %s"
                           % (app.geometry(), now["window"]))
        # One bounds-changed for the frame and for each control.
        self.at.wait_event(lambda e: e[0] == "object:bounds-changed" and
                           e[1] == self.at.pyatspi.ROLE_PUSH_BUTTON, "the button's new bounds",
                           start=start)
        roles = {e[1] for e in self.at.events[start:] if e[0] == "object:bounds-changed"}
        pyatspi = self.at.pyatspi
        self.assertLessEqual({pyatspi.ROLE_FRAME, pyatspi.ROLE_TEXT, pyatspi.ROLE_PUSH_BUTTON,
                              pyatspi.ROLE_LABEL}, roles)


if __name__ == "__main__":
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
