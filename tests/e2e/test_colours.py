"""The window in the desktop's colours, read from screenshots: the X resources, the
high-contrast themes of a real XSETTINGS daemon (xfsettingsd, from Xfce), and a change of
theme while the program runs.

Run inside tests/netns_run.sh, on a session bus of its own (xfsettingsd keeps its
settings in xfconfd, which the bus starts):
  dbus-run-session -- python3 test_colours.py --app PATH [unittest args]
"""
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from test_window import BUTTON, FIELD, LABEL, OK_REPLY, TEXT_HEIGHT, layout_scale  # noqa: E402

APP = None
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
# What a user of X resources might set, none of it FLTK's greys.
RESOURCES = b"*background: #1e3250\n*foreground: #f0e68c\n*selectBackground: #b22222\n"
FACE, TEXT, SELECTION = (0x1e, 0x32, 0x50), (0xf0, 0xe6, 0x8c), (0xb2, 0x22, 0x22)


def luminance(pixel):
    """Relative luminance as WCAG 2 defines it, of an sRGB pixel."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in pixel)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def xsettings_values(data):
    """The settings in an _XSETTINGS_SETTINGS property's bytes: integers and strings by name
    (colours as None)."""
    order = ">" if data[0] == 1 else "<"
    count, at = struct.unpack_from(order + "I", data, 8)[0], 12
    pad = lambda n: (4 - n % 4) % 4  # noqa: E731
    values = {}
    for _ in range(count):
        kind, length = struct.unpack_from(order + "BxH", data, at)
        name = data[at + 4:at + 4 + length].decode()
        at += 4 + length + pad(length) + 4
        if kind == 0:
            value, at = struct.unpack_from(order + "i", data, at)[0], at + 4
        elif kind == 1:
            size = struct.unpack_from(order + "I", data, at)[0]
            value, at = data[at + 4:at + 4 + size].decode(), at + 4 + size + pad(size)
        else:
            value, at = None, at + 8
        values[name] = value
    return values


def store_theme(desktop, name):
    """The theme in xfconf's store, for the settings daemon that runs or comes next."""
    subprocess.run(["xfconf-query", "-c", "xsettings", "-p", "/Net/ThemeName", "-n", "-t",
                    "string", "-s", name], env=desktop.env, check=True)


class XSettingsDaemon:
    """xfsettingsd on the desktop; its theme is set through xfconf as Xfce's settings
    dialog sets it."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = subprocess.Popen(["xfsettingsd", "--disable-wm-check"], env=desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(self.theme, 30, "xfsettingsd did not publish its settings")

    def owner(self):
        x = harness.Xlib(self.desktop.display)
        try:
            return x.owner("_XSETTINGS_S0")
        finally:
            x.close()

    def settings(self):
        """What the daemon publishes now, or None while it publishes nothing."""
        owner = self.owner()
        if not owner:
            return None
        said = subprocess.run(["xprop", "-id", str(owner), "_XSETTINGS_SETTINGS"],
                              env=self.desktop.env, capture_output=True, text=True).stdout
        if "=" not in said:
            return None
        return xsettings_values(bytes(int(v, 16) for v in said.split("=", 1)[1].split(",")))

    def theme(self):
        """The theme the daemon publishes now, or None while it publishes none."""
        return (self.settings() or {}).get("Net/ThemeName")

    def set_theme(self, name):
        store_theme(self.desktop, name)
        harness.wait_until(lambda: self.theme() == name, 10,
                           lambda: "xfsettingsd publishes %r, not %r" % (self.theme(), name))

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        harness.wait_until(lambda: not self.owner(), 10, "xfsettingsd kept its selection")


class Colours(harness.DesktopSession):
    def setUp(self):
        self.service.script(OK_REPLY)
        self.daemon = self.app = None

    def tearDown(self):
        if self.app:
            self.app.kill()
        if self.daemon:
            self.daemon.stop()
        self.app = self.daemon = None
        subprocess.run(["xrdb", "-remove"], env=self.desktop.env, check=True)

    def start(self, theme=None, resources=RESOURCES):
        """The program on a desktop with these resources and, unless `theme` is None, the
        settings daemon publishing that theme; once it shows an answer, the button focused."""
        if theme:
            self.daemon = XSettingsDaemon(self.desktop)
            self.daemon.set_theme(theme)
        # After the daemon, which adds its own Xft resources to these.
        subprocess.run(["xrdb", "-merge"], input=resources, env=self.desktop.env, check=True)
        self.app = harness.App(self.desktop, [APP])
        _, _, w, h = self.app.geometry()
        self.h = layout_scale(w, h)
        self.assertIsNotNone(self.h, "client area %dx%d does not follow the layout" % (w, h))
        done = self.service.finished
        self.app.click_at(self.s(BUTTON[0] + BUTTON[2] // 2), self.s(BUTTON[1] + BUTTON[3] // 2))
        self.assertTrue(self.service.wait_finished(done + 1), "no lookup ended")
        # The answer is shown once the field's text area holds more than one colour.
        fl, ft, _ = (self.s(v) for v in FIELD)
        harness.wait_until(lambda: len(set(self.pixels(self.shot(), fl + 4, ft + 4, self.s(100),
                                                       self.s(16)))) > 1, 10,
                           "the answer was not shown", 0.1)

    def s(self, value):
        return round(value * self.h / TEXT_HEIGHT + 1e-9)

    def shot(self):
        return harness.Screenshot(self.desktop, self.app.window)

    def wait_face(self, face, what):
        """The screenshot once the form is painted in `face`; fails saying what it shows."""
        last = [None]

        def painted():
            last[0] = self.shot()
            return last[0] if last[0](2, 2) == face else None
        return harness.wait_until(painted, 10, lambda: "%s: the form is %s, not %s" % (
            what, last[0](2, 2) if last[0] else None, face), 0.1)

    def pixels(self, shot, left, top, width, height):
        return [shot(x, y) for y in range(top, top + height) for x in range(left, left + width)]

    def farthest(self, pixels, base):
        """The pixel of `pixels` that stands out most from `base`: a glyph's core."""
        return max(pixels, key=lambda p: contrast(p, base))

    def regions(self, shot):
        """Where each part of the window is, at this scale."""
        fl, ft, fw = (self.s(v) for v in FIELD)
        bl, bt, bw, bh = (self.s(v) for v in BUTTON)
        return {
            "field": (fl, ft, fw), "button": (bl, bt, bw, bh),
            "label": self.pixels(shot, self.s(LABEL[0]), self.s(LABEL[1]), self.s(90), self.h),
            "button text": self.pixels(shot, bl + 8, bt + 6, bw - 16, bh - 12),
        }

    def check_palette(self, face, window, text, selection, flat):
        """The window as it is now: every part in these colours, or, for a palette of X
        resources, not `flat`, in FLTK's bevelled frames."""
        shot = self.wait_face(face, "at start")
        parts = self.regions(shot)
        fl, ft, fw = parts["field"]
        bl, bt, bw, bh = parts["button"]
        middle = ft + self.s(8)
        self.assertEqual(shot(fl + fw - 8, middle), window, "the field's inside")
        for part in ("label", "button text"):
            core = self.farthest(parts[part], face)
            self.assertEqual(core, text, "the %s's text" % part)
        field_text = self.farthest(self.pixels(shot, fl + 4, ft + 4, self.s(100), self.s(16)), window)
        self.assertEqual(field_text, text, "the field's text")
        # The focus frame of the focused button: a dotted line inside its frame.
        dot = self.farthest([shot(bl + 3, y) for y in range(bt + 4, bt + bh - 4)], face)
        self.assertGreaterEqual(contrast(dot, face), 7 if flat else 3, "the button's focus frame")
        if flat:
            # Frames: one line of the text colour all round the button, two round the field,
            # no grey of a bevel anywhere on them.
            ring = ([shot(x, bt + 1) for x in range(bl + 1, bl + bw - 1)] +
                    [shot(bl + 1, y) for y in range(bt + 1, bt + bh - 1)] +
                    [shot(x, bt + bh - 2) for x in range(bl + 1, bl + bw - 1)] +
                    [shot(bl + bw - 2, y) for y in range(bt + 1, bt + bh - 1)])
            self.assertEqual(set(ring), {text}, "the button's frame")
            field_ring = [shot(x, ft + d) for x in range(fl, fl + fw) for d in (0, 1)]
            field_ring += [shot(fl + d, y) for y in range(ft, middle) for d in (0, 1)]
            self.assertEqual(set(field_ring), {text}, "the field's frame")
            self.assertEqual(shot(fl + 2, middle), window, "inside the field's frame")
        # Tab from the button into the field selects all of it.
        self.desktop.key("Tab")
        selected = harness.wait_until(
            lambda: (lambda s: s if s(fl + 6, middle) == selection else None)(self.shot()), 10,
            lambda: "the selection is %s, not %s" % (self.shot()(fl + 6, middle), selection), 0.1)
        inside = self.pixels(selected, fl + 4, ft + 4, self.s(100), self.s(16))
        self.assertGreaterEqual(contrast(selection, window), 7 if flat else 1.5, "the selection")
        selected_text = self.farthest([p for p in inside if p != window], selection)
        self.assertGreaterEqual(contrast(selected_text, selection), 7 if flat else 3,
                                "the selected text")
        # The button, focus gone: its dotted line is gone with it.
        self.assertNotIn(dot, set(selected(bl + 3, y) for y in range(bt + 4, bt + bh - 4)))
        return shot, selected

    def contrasts(self, shot, selected, face, window, text, selection):
        """Text, frames, focus frame and selection against what they stand on, measured on
        the screenshots."""
        parts = self.regions(shot)
        fl, ft, fw = parts["field"]
        bl, bt, bw, bh = parts["button"]
        middle = ft + self.s(8)
        return {
            "label text": contrast(self.farthest(parts["label"], face), face),
            "button text": contrast(self.farthest(parts["button text"], face), face),
            "button frame": contrast(shot(bl, bt + bh // 2), face),
            "field frame": contrast(shot(fl, middle), face),
            "focus frame": contrast(self.farthest([shot(bl + 3, y) for y in range(bt + 4, bt + bh - 4)], face), face),
            "selection": contrast(selected(fl + 6, middle), window),
            "selected text": contrast(self.farthest(
                self.pixels(selected, fl + 4, ft + 4, self.s(100), self.s(16)), selection), selection),
        }

    def test_x_resources_colour_the_window(self):
        self.start()
        self.check_palette(FACE, FACE, TEXT, SELECTION, flat=False)

    def test_high_contrast_themes(self):
        for theme, face, text in (("HighContrast", WHITE, BLACK),
                                  ("HighContrastInverse", BLACK, WHITE)):
            with self.subTest(theme=theme):
                try:
                    # The theme wins over the resources, as it does in a GTK program.
                    self.start(theme)
                    shot, selected = self.check_palette(face, face, text, text, flat=True)
                    ratios = self.contrasts(shot, selected, face, face, text, text)
                    print("%s: %s" % (theme, ", ".join("%s %.1f:1" % kv for kv in ratios.items())),
                          file=sys.stderr)
                    for part, ratio in ratios.items():
                        self.assertGreaterEqual(ratio, 7, "%s of %s" % (part, theme))
                finally:
                    self.tearDown()

    def test_a_change_of_theme_repaints_the_running_window(self):
        self.start("Adwaita")
        self.wait_face(FACE, "under Adwaita")
        for theme, face in (("HighContrast", WHITE), ("HighContrastInverse", BLACK),
                            ("Adwaita-dark", FACE), ("HighContrast", WHITE)):
            self.daemon.set_theme(theme)
            shot = self.wait_face(face, "after the change to " + theme)
            bl, bt, bw, _ = (self.s(v) for v in BUTTON)
            top_edge = set(shot(x, bt + 1) for x in range(bl + 1, bl + bw - 1))
            if face == FACE:
                self.assertGreater(len(top_edge), 0)
                self.assertNotIn(TEXT, top_edge, "frames stayed flat after " + theme)
            else:
                self.assertEqual(top_edge, {BLACK if face == WHITE else WHITE},
                                 "the button's frame after " + theme)
        # The daemon ends: its last theme stays. Another starts, with another theme, and
        # announces itself on the root window: the window takes its theme up.
        self.daemon.stop()
        self.daemon = None
        store_theme(self.desktop, "HighContrastInverse")
        self.assertEqual(self.shot()(2, 2), WHITE, "the theme went with the daemon")
        self.daemon = XSettingsDaemon(self.desktop)
        self.wait_face(BLACK, "after a new daemon started")
        self.assertTrue(self.app.alive())


if __name__ == "__main__":
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
