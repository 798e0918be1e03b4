"""DPI messages from a hostile process on Windows: WM_GETDPISCALEDSIZE and WM_DPICHANGED sent by
win_probe with numbers and pointers no monitor change gives. One row a run: the row's
messages, then the program must still run, keep its layout where it refused them, stay within
the virtual screen where it took them, follow a genuine change of DPI and answer a press.

Run inside tests/netns_run.sh:
  python3 test_dpi_hostile.py --wine TEMPLATE --probe WIN_PROBE --app VENDROLIX.EXE ROW
"""
import collections
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_window  # noqa: E402


def both(dpi):
    """WM_DPICHANGED's wParam: the DPI across and down."""
    return str((dpi & 0xFFFF) | (dpi & 0xFFFF) << 16)


# A rectangle a change to 144 dpi could suggest, for the rows whose fault lies elsewhere.
RECT = ("40", "30", "734", "195")
INT_MIN, INT_MAX = str(-2 ** 31), str(2 ** 31 - 1)

# Each row: the probe's commands in order, and what must come of them: "refused" (every
# answer FALSE, the SIZE left as it was, the layout unchanged) or "bounded" (taken, the
# window within the virtual screen grown by its frame at that DPI).
Row = collections.namedtuple("Row", "name outcome dpi commands")
ROWS = [
    Row("dpi_0", "refused", 0, [("scaled", "0", "good"), ("changed", "0", "good") + RECT]),
    Row("dpi_1", "refused", 1, [("scaled", "1", "good"), ("changed", both(1), "good") + RECT]),
    Row("dpi_23", "refused", 23, [("scaled", "23", "good"), ("changed", both(23), "good") + RECT]),
    Row("dpi_961", "refused", 961,
        [("scaled", "961", "good"), ("changed", both(961), "good") + RECT]),
    Row("dpi_65535", "refused", 65535,
        [("scaled", "65535", "good"), ("changed", both(65535), "good") + RECT]),
    Row("dpi_4294967295", "refused", None,
        [("scaled", "4294967295", "good"), ("changed", "4294967295", "good") + RECT]),
    Row("dpi_mismatched", "refused", None,
        [("changed", str(144 | 96 << 16), "good") + RECT,
         ("changed", str(96 | 144 << 16), "good") + RECT]),
    Row("size_null", "refused", 144, [("scaled", "144", "null")]),
    Row("size_reserved", "refused", 144, [("scaled", "144", "reserved")]),
    Row("size_readonly", "refused", 144, [("scaled", "144", "readonly")]),
    Row("size_straddling", "refused", 144, [("scaled", "144", "straddling")]),
    Row("rect_null", "refused", 144, [("changed", both(144), "null") + RECT]),
    Row("rect_reserved", "refused", 144, [("changed", both(144), "reserved") + RECT]),
    Row("rect_straddling", "refused", 144, [("changed", both(144), "straddling") + RECT]),
    Row("rect_empty", "refused", 144, [("changed", both(144), "good", "40", "30", "40", "30")]),
    Row("rect_inverted", "refused", 144,
        [("changed", both(144), "good", "734", "195", "40", "30")]),
    Row("rect_huge", "bounded", 144,
        [("changed", both(144), "good", INT_MIN, INT_MIN, INT_MAX, INT_MAX)]),
    Row("rect_far", "bounded", 144,
        [("changed", both(144), "good", str(2 ** 31 - 695), str(2 ** 31 - 166), INT_MAX, INT_MAX)]),
    # The highest plausible DPI: taken, and a window larger than every screen cut down.
    Row("dpi_960", "bounded", 960, [("scaled", "960", "good"), ("changed", both(960), "good")]),
    Row("flood", "refused", None, [("flood", "300")]),
]


class HostileDpi(test_window.FormProbe, test_window.Session):
    row = None

    def ints(self, values):
        return [int(v) for v in values]

    def send(self, command, *args):
        return self.probe(command, "TFormWindow", *args)

    def run_row(self, row, before):
        said = {}
        for command, *args in row.commands:
            if command == "changed" and row.name == "dpi_960":
                # Suggested as Windows would: the answer, at the screen's corner.
                args = args + ["0", "0"] + said["size"]
            said = self.send(command, *args)
            print("\n%s %s: %s" % (command, " ".join(args), said), file=sys.stderr)
            if command == "scaled" and row.outcome == "refused":
                self.assertEqual(said["scaled"], ["refused"])
                if "size" in said:  # where it can be read, as the probe left it
                    self.assertEqual(said["size"], before["window"][2:])
            if command == "flood":
                self.assertEqual(said["answered"], ["0"])
        self.assertTrue(self.app.alive(), "the program ended")

    def assert_bounded(self, form, dpi):
        """The window no larger than the virtual screen grown by its frame at that DPI, and
        within the screen grown by that frame on every side."""
        left, top, width, height = self.ints(form["window"])
        sx, sy, sw, sh = self.ints(form["screen"])
        fw, fh = self.ints(self.probe("frame", "TFormWindow", str(dpi))["frame"])
        self.assertLessEqual(width, sw + fw)
        self.assertLessEqual(height, sh + fh)
        self.assertGreaterEqual(left, sx - fw)
        self.assertGreaterEqual(top, sy - fh)
        self.assertLessEqual(left + width, sx + sw + fw)
        self.assertLessEqual(top + height, sy + sh + fh)
        # Laid out at the DPI all the same: every control by the rule for the label's
        # height, the form's text height there.
        self.h = int(form["Static"][3])
        self.assertGreater(self.h, test_window.TEXT_HEIGHT)
        self.assertEqual(self.ints(form["Edit"][:3]), [self.s(v) for v in test_window.FIELD])
        self.assertEqual(self.ints(form["Button"]), [self.s(v) for v in test_window.BUTTON])

    def genuine_change(self, dpi, x, y):
        """A change as Windows makes it, after the row: the form follows it."""
        said = self.probe("dpi", "TFormWindow", str(dpi), str(x), str(y))
        self.assertEqual(said["scaled"][0], "answered")
        form = self.form()
        print("\ngenuine change to %d dpi: %s" % (dpi, form), file=sys.stderr)
        self.assertEqual(form["window"], said["suggested"], "not on the suggested rectangle")
        width, height = self.ints(form["client"])
        self.h = test_window.layout_scale(width, height)
        self.assertIsNotNone(self.h, "client area %dx%d does not follow the layout"
                             % (width, height))
        self.assertEqual(self.ints(form["Edit"][:3]), [self.s(v) for v in test_window.FIELD])
        self.assertEqual(self.ints(form["Button"]), [self.s(v) for v in test_window.BUTTON])
        self.assertEqual(int(form["Static"][3]), self.h)
        # X has the window where Windows put it before the press aims at it.
        harness.wait_until(lambda: list(self.app.geometry()[2:]) == [width, height], 10,
                           lambda: "X kept the window at %s" % (self.app.geometry(),))
        return form

    def press(self):
        self.service.script(test_window.OK_REPLY)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")

    def test_row(self):
        row = self.row
        before = self.form()
        self.run_row(row, before)
        after = self.form()
        print("\nafter %s: %s" % (row.name, after), file=sys.stderr)
        if row.outcome == "refused":
            self.assertEqual(after, before, "the layout changed")
            self.press()
        else:
            self.assert_bounded(after, row.dpi)
        # A genuine change to a DPI the row named (to 120 where it named 144: a change to the
        # DPI the form is already at does nothing), then back, and a press.
        to = 120 if row.outcome == "bounded" and row.dpi == 144 else 144
        changed = self.genuine_change(to, 60, 50)
        self.assertGreater(self.h, test_window.TEXT_HEIGHT)
        self.genuine_change(96, 80, 60)
        self.assertEqual(self.h, test_window.TEXT_HEIGHT)
        self.assertNotEqual(changed["client"], before["client"])
        self.press()
        self.assertTrue(self.app.alive())


def main():
    test_window.WINE_TEMPLATE = harness.take_path("--wine")
    test_window.PROBE = harness.take_path("--probe")
    test_window.APP = harness.take_path("--app")
    names = sys.argv[1:]
    rows = {row.name: row for row in ROWS}
    paths = (test_window.WINE_TEMPLATE, test_window.PROBE, test_window.APP)
    if not all(paths) or len(names) != 1 or names[0] not in rows:
        sys.exit("usage: test_dpi_hostile.py --wine T --probe P --app A ROW, ROW one of: %s"
                 % " ".join(rows))
    HostileDpi.row = rows[names[0]]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(HostileDpi)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
