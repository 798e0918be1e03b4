"""The shipped program driven as a person would: a real window, mouse and keyboard,
the clipboard, and a scripted IP-echo service behind api.ipify.org.

Run inside tests/netns_run.sh: python3 test_window.py --app PATH [--wine] [unittest args]
"""
import functools
import os
import queue
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = None
ERROR_BOX_PROBE = None  # Linux: shows the application's error box
PROBE = None  # Windows: a helper that launches with a show command and reads dialog boxes
MSAA_CLIENT = None  # Windows: reads the window as a screen reader does (oleacc)
WINE_TEMPLATE = None  # set: the program is a Windows one, run under Wine
SENTINEL = b"<clipboard untouched>"
OK_REPLY = b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7"
EXPECTED_REQUEST = (b"GET / HTTP/1.1\r\n"
                    b"Host: api.ipify.org\r\n"
                    b"Accept: text/html, */*\r\n"
                    b"Accept-Encoding: identity\r\n"
                    b"User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                    b"\r\n")

# The stored layout at 96 dpi, for a form font whose text height is 13.
CLIENT = (446, 90)
FIELD = (32, 34, 241)       # left, top, width; the height follows the field's font
BUTTON = (32 + 247, 32, 130, 28)
LABEL = (340, 69)
TEXT_HEIGHT = 13


def as_copied(body):
    """What copying the field gives back. Windows holds the bytes in its ANSI code page
    (1252 here) and Wine hands the clipboard to X as UTF-8 with LF line ends."""
    if not WINE_TEMPLATE:
        return body
    return body.decode("cp1252", errors="replace").replace("\r\n", "\n").encode("utf-8")


def layout_scale(width, height):
    """The text height h for which the client area is the stored one scaled by h/13."""
    for h in range(8, 80):
        if (round(CLIENT[0] * h / TEXT_HEIGHT + 1e-9) == width and
                round(CLIENT[1] * h / TEXT_HEIGHT + 1e-9) == height):
            return h
    return None


class Session(harness.DesktopSession):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wine = harness.WinePrefix(WINE_TEMPLATE, cls.desktop, cls.dpi) if WINE_TEMPLATE else None

    @classmethod
    def tearDownClass(cls):
        if cls.wine:
            cls.wine.stop()
        super().tearDownClass()

    def start(self, launch=(), **env):
        if self.wine:
            return harness.App(self.desktop, ["wine", *launch, APP], dict(self.wine.env, **env))
        return harness.App(self.desktop, [APP])

    def setUp(self):
        self.service.script(OK_REPLY)
        self.done = self.service.finished
        self.base = self.service.count()
        self.app = self.start()
        _, _, w, h = self.app.geometry()
        self.h = layout_scale(w, h)
        self.assertIsNotNone(self.h, "client area %dx%d does not follow the layout" % (w, h))

    def tearDown(self):
        self.app.kill()
        if self.wine:
            self.wine.end_programs()

    def s(self, value):
        return round(value * self.h / TEXT_HEIGHT + 1e-9)

    def press_button(self):
        self.app.click_at(self.s(BUTTON[0] + BUTTON[2] // 2), self.s(BUTTON[1] + BUTTON[3] // 2))

    def click_field(self):
        self.app.click_at(self.s(FIELD[0]) + 20, self.s(FIELD[1]) + 8)

    def wait_lookups(self, n=1):
        self.assertTrue(self.service.wait_finished(self.done + n), "no lookup ended")
        self.done += n

    def copy_field(self):
        """Clicks the field, selects all and copies, over a clipboard that holds SENTINEL;
        gives the clipboard's keeper, which loses the clipboard when the program copies."""
        keeper = self.own_clipboard(SENTINEL)
        self.click_field()
        self.desktop.key("ctrl+a", "ctrl+c")
        return keeper

    def own_clipboard(self, data):
        """The clipboard holds `data`, as the program sees it."""
        if self.wine:
            return self.desktop.set_clipboard(data, read_back=lambda: self.wine.clipboard(PROBE))
        return self.desktop.set_clipboard(data)

    def read_field(self, wait=5.0):
        """What a person gets by clicking the field, selecting all and copying. The field
        must hold text: a copy must come (a lookup in progress delays it)."""
        keeper = self.copy_field()
        try:
            text = self.desktop.clipboard(unlike=SENTINEL, wait=wait)
        except AssertionError:
            keeper.kill()
            raise
        keeper.wait_gone()
        return text

    def barrier(self):
        """Ends a test that something did not happen: one press after the input under test,
        then exactly one request. The program handles input in order and a lookup blocks
        it, so once the copy of this press's answer comes, all input before the press has
        been handled, lookups included."""
        self.service.script(OK_REPLY)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.assertEqual(self.service.count() - self.base, 1)


class Lookup(Session):
    def test_press_shows_the_answer_after_the_exact_request(self):
        # The field starts empty: copying it leaves the clipboard alone, as the press
        # after the copy shows.
        keeper = self.copy_field()
        self.press_button()
        self.wait_lookups()
        self.assertTrue(keeper.owns(), "an empty field was copied")
        keeper.kill()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.assertEqual(self.service.requests[-1]["bytes"], EXPECTED_REQUEST)

    def test_failures_show_internet_desconectada_and_a_success_replaces_it(self):
        failures = [
            b"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\n1.2.3.4",
            b"HTTP/1.1 302 Found\r\nLocation: http://api.ipify.org/x\r\nContent-Length: 0\r\n\r\n",
            b"HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 7\r\n\r\n1.2.3.4",
            b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
            b"HTTP/1.1 204 No Content\r\n\r\n",
            b"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n203.0.113.7\n",
            None,
        ]
        for reply in failures:
            self.service.script(reply)
            self.press_button()
            self.wait_lookups()
            self.assertEqual(self.read_field(), b"Internet Desconectada", reply)
            # The next lookup that works replaces the message.
            self.service.script(OK_REPLY)
            self.press_button()
            self.wait_lookups()
            self.assertEqual(self.read_field(), b"203.0.113.7", reply)

    def test_body_is_shown_byte_for_byte(self):
        bodies = [b" 198.51.100.2\r\n", b"10.0.0.1\nsecond line", b"caf\xc3\xa9 \xe9\t!"]
        if not self.wine:
            bodies.append(b"1.2.3.4\x00after a NUL")  # a Win32 edit box ends its text at a NUL
        for body in bodies:
            self.service.script(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n"
                                % (len(body), body))
            self.press_button()
            self.wait_lookups()
            self.assertEqual(self.read_field(), as_copied(body))

    def test_presses_during_a_lookup_run_after_it(self):
        self.service.script([b"HTTP/1.1 200 OK\r\n", 1.0, b"Content-Length: 8\r\n\r\n10.9.8.7"])
        self.press_button()
        self.press_button()
        self.wait_lookups(2)
        first, second = self.service.requests[-2:]
        self.assertGreaterEqual(second["arrived"], first["last_step"])
        self.assertEqual(self.read_field(), b"10.9.8.7")


class Keyboard(Session):
    def test_field_has_the_focus_at_start_and_tab_cycles(self):
        self.desktop.key("Tab", "Return")  # field -> button, press
        self.wait_lookups()
        self.desktop.key("Tab", "Tab", "space")  # button -> field -> button
        self.wait_lookups()
        self.desktop.key("shift+Tab", "shift+Tab", "KP_Enter")  # and back again
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")  # after every key was handled
        self.assertEqual(self.service.count() - self.base, 3)

    def test_enter_in_the_field_and_escape_do_nothing(self):
        self.desktop.key("Return", "KP_Enter", "Escape")
        self.desktop.key("Tab", "Escape")
        self.barrier()
        self.assertTrue(self.app.alive())

    def test_an_arrow_key_on_the_button_moves_to_the_field(self):
        for arrow in ["Down", "Up", "Left", "Right"]:
            self.click_field()
            self.desktop.key("Tab", arrow, "Return")
        self.barrier()

    def test_entering_by_keyboard_selects_all_clicking_places_the_caret(self):
        self.press_button()
        self.wait_lookups()
        keeper = self.own_clipboard(SENTINEL)
        self.click_field()
        self.desktop.key("ctrl+c")
        # Nothing was copied, as a press after the copy shows; the click leaves the focus
        # on the button.
        self.press_button()
        self.wait_lookups()
        self.assertTrue(keeper.owns(), "clicking the field selected text")
        self.assertEqual(self.desktop.clipboard(), SENTINEL)
        self.desktop.key("Tab", "ctrl+c")
        self.assertEqual(self.desktop.clipboard(unlike=SENTINEL), b"203.0.113.7")
        keeper.wait_gone()

    def test_the_field_cannot_be_edited(self):
        self.press_button()
        self.wait_lookups()
        keeper = self.own_clipboard(b"pasted")
        self.click_field()
        self.desktop.type("typed")
        self.desktop.key("BackSpace", "Delete", "ctrl+a", "BackSpace", "ctrl+a", "ctrl+x",
                         "ctrl+v", "shift+Insert", "ctrl+a", "Delete")
        self.click_field()
        self.app.click_at(self.s(FIELD[0]) + 20, self.s(FIELD[1]) + 8, button=2)
        keeper.kill()
        self.assertEqual(self.read_field(), b"203.0.113.7")

    def test_enter_after_clicking_the_button_presses_it_again(self):
        self.press_button()
        self.wait_lookups()
        self.desktop.key("Return")
        self.wait_lookups()
        self.desktop.key("space")
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")  # after every key was handled
        self.assertEqual(self.service.count() - self.base, 3)


class Closing(Session):
    """Every way to close the window ends the program, with exit code 0."""

    def test_alt_f4(self):
        self.desktop.key("alt+F4")
        self.assertEqual(self.app.wait_exit(), 0)

    def test_the_close_box(self):
        x, y, w, _ = self.app.geometry()
        extents = self.desktop.run("xprop", "-id", str(self.app.window), "_NET_FRAME_EXTENTS").decode()
        left, right, top, _ = (int(v) for v in extents.split("=")[1].split(","))
        # openbox puts the close box at the right end of the title bar.
        self.desktop.click(x + w + right - top // 2 - 2, y - top // 2)
        self.assertEqual(self.app.wait_exit(), 0)

    def test_a_taskbar_asking_the_window_manager(self):
        self.desktop.run("wmctrl", "-i", "-c", hex(self.app.window))
        self.assertEqual(self.app.wait_exit(), 0)


class Look(Session):
    BACKGROUND_TOLERANCE = 8

    def is_background(self, pixel):
        return all(abs(a - b) <= self.BACKGROUND_TOLERANCE for a, b in zip(pixel, self.background))

    def painted(self, middle=None):
        """A screenshot once the field has been painted (white in its middle)."""
        left, top, width = (self.s(v) for v in FIELD)
        x = middle if middle is not None else left + width // 2

        def shot_of_painted_field():
            shot = harness.Screenshot(self.desktop, self.app.window)
            return shot if shot(x, top + 8) == (255, 255, 255) else None
        return harness.wait_until(shot_of_painted_field, 5, "the field was not painted", 0.1)

    def test_controls_stand_where_the_layout_puts_them(self):
        shot = self.painted()
        self.background = shot(2, 2)
        left, top, width = (self.s(v) for v in FIELD)
        middle_y = top + 8
        # The field: edges at the scaled bounds, white inside.
        self.assertTrue(self.is_background(shot(left - 1, middle_y)))
        self.assertFalse(self.is_background(shot(left, middle_y)))
        self.assertFalse(self.is_background(shot(left + width - 1, middle_y)))
        self.assertTrue(self.is_background(shot(left + width, middle_y)))
        self.assertTrue(self.is_background(shot(left + 20, top - 1)))
        self.assertEqual(shot(left + width // 2, middle_y), (255, 255, 255))
        # Its frame may hold a line of the background colour; the last row it paints counts.
        bottom = 1 + max(y for y in range(top, min(top + 60, shot.height)) if not self.is_background(shot(left + 20, y)))
        font_height = self.s(16)
        self.assertGreaterEqual(bottom - top, font_height + 8)
        self.assertLessEqual(bottom - top, font_height * 3 // 2 + 8)
        # The button.
        bl, bt, bw, bh = (self.s(v) for v in BUTTON)
        self.assertTrue(self.is_background(shot(bl - 1, bt + 3)))
        self.assertFalse(self.is_background(shot(bl, bt + 3)))
        self.assertFalse(self.is_background(shot(bl + bw - 1, bt + 3)))
        self.assertTrue(self.is_background(shot(bl + bw, bt + 3)))
        self.assertTrue(self.is_background(shot(bl + 3, bt - 1)))
        self.assertFalse(self.is_background(shot(bl + 3, bt + bh - 1)))
        self.assertTrue(self.is_background(shot(bl + 3, bt + bh)))
        # The label's text starts at its place and not before.
        ll, lt = self.s(LABEL[0]), self.s(LABEL[1])
        rows = range(lt, min(lt + self.h, shot.height))
        self.assertTrue(any(not self.is_background(shot(x, y)) for y in rows for x in range(ll, ll + 20)))
        self.assertFalse(any(not self.is_background(shot(x, y)) for y in rows for x in range(ll - 10, ll)))

    def test_resizing_smaller_clips_and_moves_nothing(self):
        self.desktop.run("xdotool", "windowsize", "--sync", str(self.app.window), "200", "50")
        harness.wait_until(lambda: self.app.geometry()[2:] == (200, 50), 5, "the window kept its size")
        left, _, _ = (self.s(v) for v in FIELD)
        shot = self.painted(middle=(left + 199) // 2)
        self.background = shot(2, 2)
        left, top, _ = (self.s(v) for v in FIELD)
        self.assertTrue(self.is_background(shot(left - 1, top + 8)))
        self.assertFalse(self.is_background(shot(left, top + 8)))
        self.assertFalse(self.is_background(shot(199, top + 8)))


class Hostile(Session):
    """Replies and networks that must end in "Internet Desconectada" within the limits,
    after which the window works as before. Each row is a test of its own, in a program of
    its own (a ctest each: e2e_linux_hostile_reply_ROW, e2e_windows_hostile_reply_ROW):
    unittest runs one as Hostile.test_ROW, and all of them as Hostile."""

    HEAD = b"HTTP/1.1 200 OK\r\n"
    # The most resident memory a Linux program may reach over its start, one hostile reply
    # and the answer after it.
    PEAK_KIB = 32 * 1024

    # (row, reply, the shortest and the longest the lookup may take, in seconds)
    REPLIES = [
        ("stalls_after_accepting", [30.0], 4.5, 8),
        ("trickles_a_byte_a_second", [HEAD, b"X: "] + [b"a", 1.0] * 30, 9.5, 13),
        ("endless_body", [HEAD, b"\r\n", harness.Repeat(b"1" * 65536, 20)], 0, 5),
        ("body_of_10_mb", [HEAD, b"Content-Length: 10000000\r\n\r\n", b"2" * 10000000], 0, 5),
        ("endless_header_line", [HEAD, b"X-Long: ", harness.Repeat(b"a" * 4096, 20)], 0, 5),
        ("endless_chunk", [HEAD, b"Transfer-Encoding: chunked\r\n\r\n8000\r\n",
                           harness.Repeat(b"3" * 4096, 20)], 0, 5),
        ("chunk_size_2_to_64_plus_1", [HEAD, b"Transfer-Encoding: chunked\r\n\r\n"
                                       b"10000000000000001\r\n", b"4" * 100, 30.0], 0, 3),
        ("reset_mid_body", [HEAD, b"Content-Length: 11\r\n\r\n203.0", 0.2, harness.RESET], 0, 3),
        ("accepts_and_closes_at_once", None, 0, 3),
        ("floods_header_lines", [HEAD, harness.Repeat(b"X:1\r\n" * 4096, 20)], 9.5, 13),
        ("unusable_lengths_differ", [HEAD, b"Content-Length: abc\r\nContent-Length: xyz\r\n\r\n"
                                     b"203.0.113.7"], 0, 3),
        ("status_2_to_32_plus_200", [b"HTTP/1.1 4294967496 OK\r\nContent-Length: 11\r\n\r\n"
                                     b"203.0.113.7"], 0, 3),
    ]

    def lookup_fails_within(self, low, high, reply=None, wait=None):
        self.service.script(reply)
        started = time.monotonic()
        self.press_button()
        if wait:
            wait()
        else:
            self.wait_lookups()
        took = time.monotonic() - started
        self.assertEqual(self.read_field(), b"Internet Desconectada")
        self.assertGreaterEqual(took, low)
        self.assertLess(took, high)

    def window_answers_again(self):
        self.service.script(OK_REPLY)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")

    def assert_memory_bounded(self):
        # A sanitizer's shadow memory and quarantine are no measure of the program's own.
        if not self.wine and not self.app.sanitized:
            self.assertLess(self.app.peak_memory_kib(), self.PEAK_KIB)

    def reply_fails_and_the_window_recovers(self, reply, low, high):
        self.lookup_fails_within(low, high, reply)
        self.window_answers_again()
        self.assert_memory_bounded()

    def test_name_server_never_answers(self):
        with harness.DeadNameServer() as dns:
            # No connection is made: the field changes when the lookup gives up, and the
            # copy sent right after the press comes only then.
            self.lookup_fails_within(4.5, 8, OK_REPLY, wait=lambda: self.read_field(wait=10))
        self.assertGreater(dns.queries, 0)
        self.assertEqual(self.service.count(), self.base)
        self.window_answers_again()
        self.assert_memory_bounded()

    @classmethod
    def rows(cls):
        """The rows' names, each the name of its test without "test_"."""
        return [name[len("test_"):] for name in dir(cls) if name.startswith("test_")]


for _row, _reply, _low, _high in Hostile.REPLIES:
    setattr(Hostile, "test_" + _row,
            lambda self, reply=_reply, low=_low, high=_high:
            self.reply_fails_and_the_window_recovers(reply, low, high))


class Soak(Session):
    """Many presses in one run of the program (SOAK_PRESSES, 50 by default; the bench
    command makes it 500): the same answer each time, and nothing piles up."""

    def open_descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.app.process.pid))

    def resident_kib(self):
        with open("/proc/%d/status" % self.app.process.pid) as status:
            return int(next(line for line in status if line.startswith("VmRSS:")).split()[1])

    def test_presses_in_a_row(self):
        presses = int(os.environ.get("SOAK_PRESSES", "50"))
        self.press_button()
        self.wait_lookups()
        if not self.wine:
            fds, rss = self.open_descriptors(), self.resident_kib()
        for _ in range(presses):
            self.press_button()
            self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.assertEqual(self.service.count() - self.base, presses + 1)
        if not self.wine:
            self.assertLessEqual(self.open_descriptors(), fds)
            self.assertLess(self.resident_kib() - rss, 1024)
            print("\n%d presses: descriptors %d -> %d, resident %d -> %d KiB"
                  % (presses, fds, self.open_descriptors(), rss, self.resident_kib()), file=sys.stderr)


def only_on(windows):
    """Runs the test on one platform only (decided when it runs, after the arguments)."""
    def decorate(test):
        @functools.wraps(test)
        def run(self):
            if bool(WINE_TEMPLATE) != windows:
                self.skipTest("a behaviour of the other platform")
            return test(self)
        return run
    return decorate


windows_only = only_on(windows=True)
linux_only = only_on(windows=False)


class Platform(Session):
    def xprop(self, window, *names):
        return self.desktop.run("xprop", "-id", str(window), *names).decode()

    @linux_only
    def test_x11_names_the_window_by_caption_and_the_application_by_its_title(self):
        props = self.xprop(self.app.window, "WM_CLASS", "WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME")
        self.assertIn('WM_CLASS(STRING) = "vendrolix", "Vendrolix"', props)
        self.assertIn('WM_NAME(STRING) = ".:: Vendrolix - By Equipe Vendrolix ::."', props)
        self.assertIn('WM_ICON_NAME(STRING) = "vendrolix"', props)
        self.assertIn('_NET_WM_ICON_NAME(UTF8_STRING) = "vendrolix"', props)
        self.assertIn("Icon (32 x 32)", self.xprop(self.app.window, "_NET_WM_ICON"))

    def visible_windows(self, name):
        return self.desktop.visible_windows(name)

    def error_boxes(self):
        return [w for w in self.visible_windows("^Vendrolix$")
                if harness.App.size_of(self.desktop, w)[0] > 50]

    @windows_only
    def test_the_taskbar_window_carries_the_application_title(self):
        self.assertTrue(self.visible_windows("^Vendrolix$"))

    @windows_only
    def test_an_error_box_when_the_socket_library_cannot_be_loaded(self):
        self.press_button()
        self.wait_lookups()
        self.app.kill()
        self.app = self.start(WINEDLLOVERRIDES="mscoree,mshtml=;ws2_32=d")
        keeper = None
        for attempt in range(3):
            self.press_button()
            boxes = harness.wait_until(self.error_boxes, 10, "attempt %d: no error box" % attempt, 0.1)
            self.assertEqual(len(boxes), 1, "attempt %d" % attempt)
            if keeper:
                # The field copied before this press is as it was: empty.
                self.assertTrue(keeper.owns(), "attempt %d: the field was not empty" % attempt)
                keeper.kill()
            texts = subprocess.run(["wine", PROBE, "dialog", "Vendrolix"], env=self.wine.env,
                                   capture_output=True, check=True).stdout.decode("utf-8").replace("\r\n", "\n")
            self.assertIn("OK\n", texts)
            self.assertIn("Não foi possível carregar a biblioteca de rede do Windows "
                          "(ws2_32.dll): erro 126.\n", texts)
            self.desktop.key("Return")
            harness.wait_until(lambda: not self.error_boxes(), 10, "the error box stayed", 0.1)
            if attempt < 2:
                keeper = self.copy_field()
        # The error box comes before any connection: none was made.
        self.assertEqual(self.service.count() - self.base, 1)
        self.assertTrue(self.app.alive())

    @windows_only
    def test_minimising_the_window_minimises_the_application(self):
        self.desktop.run("xdotool", "windowminimize", "--sync", str(self.app.window), timeout=10)
        harness.wait_until(lambda: not self.visible_windows(harness.App.TITLE), 10, "the window stayed")
        applications = self.desktop.run("xdotool", "search", "--name", "^Vendrolix$").split()
        self.assertEqual(len(applications), 1)
        harness.wait_until(lambda: "Iconic" in self.xprop(int(applications[0]), "WM_STATE"), 10,
                           "the application was not minimised")
        # Restoring the application (its taskbar button) brings the window back.
        self.desktop.run("xdotool", "windowactivate", applications[0].decode())
        harness.wait_until(lambda: self.visible_windows(harness.App.TITLE), 10, "the window did not come back")

    def window_state(self, window_class):
        """How Windows says the form (TFormWindow) or the application window stands, or
        None while there is no such window."""
        probe = subprocess.run(["wine", PROBE, "state", window_class], env=self.wine.env,
                               capture_output=True, text=True)
        return probe.stdout.strip() if probe.returncode == 0 else None

    def wait_window_state(self, window_class, prefix, timeout=10):
        harness.wait_until(lambda: (self.window_state(window_class) or "").startswith(prefix),
                           timeout, lambda: "%s is %s, not %s" % (
                               window_class, self.window_state(window_class), prefix), 0.1)

    def show_window(self, window_class, command):
        """ShowWindow with that command, or a system menu command (minimise, restore) sent
        to the window as a taskbar does."""
        how = ["syscommand", window_class, command] if isinstance(command, str) else \
            ["show", window_class, str(command)]
        subprocess.run(["wine", PROBE, *how], env=self.wine.env, check=True)

    @windows_only
    def test_show_command_3_opens_maximised_and_others_normal(self):
        # start /min passes 2; 10 is SW_SHOWDEFAULT, 11 SW_FORCEMINIMIZE.
        for show in ["3", "2", "0", "1", "5", "6", "10", "11"]:
            with self.subTest(show=show):
                self.app.kill()
                self.wine.end_programs()
                self.app = self.start(launch=[PROBE, "launch", show])
                _, _, w, h = self.app.geometry()
                if show == "3":
                    self.assertGreater(w, 900)
                    self.assertGreater(h, 600)
                    self.assertTrue(self.window_state("TFormWindow").startswith("maximised"))
                else:
                    self.assertIsNotNone(layout_scale(w, h), "%dx%d" % (w, h))
                    self.assertTrue(self.window_state("TFormWindow").startswith("normal"))
                # The application window keeps no size of its own, whatever the command.
                self.assertEqual(self.window_state("TApplication"), "normal 0x0")

    @windows_only
    def test_minimising_and_restoring_by_another_programs_show_window(self):
        # Either window minimised, either window restored, by ShowWindow or by the system
        # menu's commands: the two stay in step.
        form, application = "TFormWindow", "TApplication"
        for target, minimise, restored, restore in [
                (form, 6, application, 9), (form, 2, application, 9),
                (application, 6, application, 9), (application, 6, application, 1),
                (form, 6, form, 9), (form, 2, form, 1), (application, 6, form, 9),
                (form, 6, form, 4), (form, "minimise", form, 9),
                (form, "minimise", application, "restore"), (application, "minimise", form, "restore"),
                (form, 6, form, "restore")]:
            with self.subTest(target=target, minimise=minimise, restored=restored, restore=restore):
                self.show_window(target, minimise)
                self.wait_window_state(application, "minimised")
                self.wait_window_state(form, "hidden")
                self.show_window(restored, restore)
                self.wait_window_state(form, "normal")
                self.wait_window_state(application, "normal 0x0")
        # And once more the usual way, the application's taskbar button: nothing was left
        # waiting for a restore.
        self.show_window(application, "minimise")
        self.wait_window_state(form, "hidden")
        self.show_window(application, "restore")
        self.wait_window_state(form, "normal")
        self.wait_window_state(application, "normal 0x0")

    @windows_only
    def test_show_command_7_starts_minimised(self):
        self.app.kill()
        launcher = subprocess.Popen(["wine", PROBE, "launch", "7", APP], env=self.wine.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The application's window exists and is minimised; the form is there, not shown.
        self.wait_window_state("TApplication", "minimised", 20)
        self.assertEqual(self.window_state("TFormWindow"), "hidden")
        self.assertIsNone(launcher.poll())
        self.assertFalse(self.visible_windows(harness.App.TITLE))
        # Restored by another program's ShowWindow, the application brings the form.
        self.show_window("TApplication", 9)
        self.wait_window_state("TFormWindow", "normal")
        subprocess.run(["wineserver", "-k"], env=self.wine.env)
        launcher.wait(10)


class EventWatcher:
    """msaa_client watch: the form's live region and focus events, as a screen reader hooked
    out of context receives them, each with the object's value when it came."""

    def __init__(self, env):
        self.process = subprocess.Popen(["wine", MSAA_CLIENT, "watch"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            self.assertEqualLine(self.next_line(30), ["ready"])
        except AssertionError:
            self.stop()
            raise

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8").rstrip("\r\n").split("\t"))
        self.lines.put(None)

    @staticmethod
    def assertEqualLine(line, expected):
        if line != expected:
            raise AssertionError("the watcher said %r, not %r" % (line, expected))

    def next_line(self, timeout=10):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no event came (after %d s)" % timeout)
        if line is None:
            raise AssertionError("the watcher ended (%s)" % self.process.wait())
        return line

    def until_focus_on(self, window_class):
        """The events up to the next focus change to a control of that class, without it."""
        events = []
        while True:
            line = self.next_line()
            if line[:2] == ["focus", window_class]:
                return events
            events.append(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class ScreenReader(Session):
    """Windows: the window as a screen reader reads it through MSAA, from another process.
    Wine lacks dynamic annotation, LiveSetting and UI Automation's notification: the name and
    the live setting are not seen here, only that the program carries on without them."""

    FIELD_ROLE = 42  # ROLE_SYSTEM_TEXT

    def controls(self):
        out = subprocess.run(["wine", MSAA_CLIENT, "read"], env=self.wine.env, capture_output=True,
                             check=True).stdout.decode("utf-8")
        return [line.split("\t") for line in out.replace("\r\n", "\n").splitlines()]

    def field(self):
        [field] = [c for c in self.controls() if c[0] == "Edit"]
        return dict(zip(["class", "role", "state", "name", "value"], field))

    def presses_are_announced_once_each(self):
        """Each press's new text comes in exactly one live region event for the field, with
        the value already the new text, while the focus stays where it was. After each press
        Tab moves from the button to the field: the focus event that follows is the mark
        after which the press's events must all have come (the program handles its input in
        order)."""
        watcher = EventWatcher(self.wine.env)
        try:
            answers = [b"203.0.113.7", b"198.51.100.2", b"198.51.100.2", None, b"203.0.113.7"]
            for answer in answers:
                self.service.script(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s"
                                    % (len(answer), answer) if answer else None)
                self.press_button()
                self.wait_lookups()
                self.desktop.key("Tab")
                events = watcher.until_focus_on("Edit")
                shown = (answer or b"Internet Desconectada").decode()
                self.assertEqual([e for e in events if e[0] == "liveregion"],
                                 [["liveregion", "Edit", "-4", "0", shown]], answer)
                # The press left the focus on the button, and only Tab moved it.
                self.assertEqual([e[:2] for e in events if e[0] == "focus"][-1:],
                                 [["focus", "Button"]], answer)
        finally:
            watcher.stop()

    @windows_only
    def test_the_field_reads_as_a_read_only_text_and_each_press_is_announced_once(self):
        field = self.field()
        self.assertEqual(int(field["role"]), self.FIELD_ROLE)
        self.assertEqual(field["state"].split(), ["focused", "read-only", "focusable"])
        self.assertEqual(field["value"], "")
        # The credit label comes after the field and must not name it. (The field's own name
        # comes by dynamic annotation, which Wine does not have.)
        self.assertNotIn("Equipe", field["name"])
        names = {c[0]: c[3] for c in self.controls()}
        self.assertEqual(names["Button"], "Vendrolix")
        self.presses_are_announced_once_each()
        self.assertEqual(self.field()["value"], "203.0.113.7")

    @windows_only
    def test_the_program_carries_on_when_annotation_and_ui_automation_are_refused(self):
        # With Wine's own answers (E_NOTIMPL for the annotations, no UiaRaiseNotificationEvent)
        # the test above runs; here without oleacc (no annotation class at all) and without
        # UI Automation's library.
        for missing in ["oleacc", "uiautomationcore"]:
            with self.subTest(missing=missing):
                self.app.kill()
                self.wine.end_programs()
                self.app = self.start(WINEDLLOVERRIDES="mscoree,mshtml=;%s=d" % missing)
                self.presses_are_announced_once_each()
                self.assertTrue(self.app.alive())


class ErrorBox(unittest.TestCase):
    """The Linux error box: a modal box titled with the application title, a stop sign,
    the message with its full stop, an OK button that Enter presses."""

    def test_the_error_box(self):
        desktop = harness.Desktop()
        probe = None
        try:
            probe = subprocess.Popen([ERROR_BOX_PROBE], env=desktop.env)
            window = harness.wait_until(
                lambda: (desktop.visible_windows("^error_box_probe$") or [None])[0], 30,
                "no box titled with the application title")

            def says(*args):
                return subprocess.run(["xdotool", *args], env=desktop.env, capture_output=True,
                                      text=True).stdout.strip()
            # Enter goes to the window with the input focus: the box must have it first.
            harness.wait_until(lambda: says("getwindowfocus") == str(window), 10,
                               lambda: "the box did not get the input focus (focus: %s)"
                               % says("getwindowfocus"))

            def red_pixels():
                shot = harness.Screenshot(desktop, window)
                return [(x, y) for y in range(0, min(60, shot.height)) for x in range(0, 60)
                        if shot(x, y)[0] > 200 and shot(x, y)[1] < 60 and shot(x, y)[2] < 60]
            # Painted once the stop sign shows.
            harness.wait_until(lambda: len(red_pixels()) > 200, 5, "no stop sign", 0.1)
            shot = harness.Screenshot(desktop, window)
            self.assertGreater(shot.width, 250, "the message does not fit")
            desktop.key("Return")
            self.assertEqual(probe.wait(10), 0)
        finally:
            if probe and probe.poll() is None:
                probe.kill()
                probe.wait()
            desktop.stop()


class HighDpi(Session):
    dpi = 144

    def test_the_window_grows_by_the_scaling_rule(self):
        _, _, w, h = self.app.geometry()
        self.assertGreater(w, CLIENT[0] * 1.3)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")


class FormProbe:
    """Windows: the form as win_probe reads it from another process, a line a key."""

    def probe(self, *args):
        out = subprocess.run(["wine", PROBE, *args], env=self.wine.env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, "win_probe %s failed" % " ".join(args))
        said = {}
        for key, *values in (line.split() for line in out.stdout.splitlines()):
            if key == "control":  # by its class: Edit, Button, Static
                key, *values = values
            said[key] = values
        return said

    def form(self):
        return self.probe("layout", "TFormWindow")


class DpiChange(FormProbe, Session):
    """Windows: the form follows the DPI of its monitor. Each start lays it out by the stored
    layout's rule; a change of DPI while it is open (another monitor, another scale) lays it
    out again as a start at the new DPI does, keeping the field's text and selection and the
    focus. The probe reads the form as another program can: rectangles, and for the field's
    font, where the field puts each character (a font handle means nothing outside its
    process)."""

    SELECTION = ("3", "8")

    def restart_at(self, dpi):
        self.app.kill()
        self.wine.end_programs()
        self.wine.set_dpi(dpi)
        self.app = self.start()
        _, _, w, h = self.app.geometry()
        self.h = layout_scale(w, h)
        self.assertIsNotNone(self.h, "client area %dx%d at %d dpi does not follow the layout"
                             % (w, h, dpi))

    def bring_to_the_state(self):
        """A lookup's answer in the field, part of it selected, the focus in the field."""
        self.press_button()
        self.wait_lookups()
        self.click_field()

        def answer_with_the_focus():
            form = self.form()
            return form.get("text") == ["203.0.113.7"] and form.get("focus") == ["Edit"]
        harness.wait_until(answer_with_the_focus, 10, lambda: "the field did not show the answer"
                           " with the focus: %s" % self.form())
        self.probe("select", "TFormWindow", *self.SELECTION)
        return self.form()

    def assert_follows_the_rule(self, form):
        ints = lambda values: [int(v) for v in values]  # noqa: E731
        self.assertEqual(form["awareness"], ["2"], "not per-monitor aware")
        self.assertEqual(ints(form["client"]), [self.s(CLIENT[0]), self.s(CLIENT[1])])
        self.assertEqual(ints(form["Edit"][:3]), [self.s(v) for v in FIELD])
        self.assertEqual(ints(form["Button"]), [self.s(v) for v in BUTTON])
        # The label is as tall as a line of the form's font, by which everything scales.
        self.assertEqual(ints(form["Static"][:2]) + ints(form["Static"][3:]),
                         [self.s(LABEL[0]), self.s(LABEL[1]), self.h])
        self.assertEqual(form["selection"], list(self.SELECTION))

    @windows_only
    def test_a_change_of_dpi_lays_the_form_out_as_a_start_at_the_new_dpi(self):
        starts = {}
        for dpi in (96, 120, 144, 192):
            with self.subTest(start=dpi):
                self.restart_at(dpi)
                starts[dpi] = self.bring_to_the_state()
                self.assert_follows_the_rule(starts[dpi])
                print("\nstart at %d dpi: %s" % (dpi, starts[dpi]), file=sys.stderr)
        # The field's font grows with the DPI: its text ends further right at each.
        text_ends = [int(form["Edit"][-1].split(",")[-1]) for form in starts.values()]
        self.assertEqual(text_ends, sorted(set(text_ends)), "the field's font does not follow the dpi")

        self.restart_at(96)
        self.bring_to_the_state()
        for step, dpi in enumerate((144, 192, 120, 96)):
            with self.subTest(change_to=dpi):
                x, y = 40 + 30 * step, 30 + 20 * step
                said = self.probe("dpi", "TFormWindow", str(dpi), str(x), str(y))
                start = starts[dpi]
                # Asked first, the form gives the frame a start at that DPI has.
                self.assertEqual(said["scaled"], ["answered"] + start["window"][2:])
                form = self.form()
                print("\nchanged to %d dpi: %s" % (dpi, form), file=sys.stderr)
                # The window takes the suggested rectangle, its size as well as its corner.
                # Wine draws the frame at the DPI the program started at, whatever the window
                # is told, and the probe suggests the client area of the answer in that frame:
                # the client area is a start's at every DPI.
                self.assertEqual(form["window"], said["suggested"], "not on the suggested rectangle")
                for key in ("client", "Edit", "Button", "Static", "focus", "selection", "text"):
                    self.assertEqual(form[key], start[key], key)
        self.assertTrue(self.app.alive())


class OneProcessor(Session):
    """The display opens on a thread of its own beside fontconfig's set-up, and a lookup
    runs on another: with one processor for them all, the program starts and answers all
    the same."""

    cpu = str(min(os.sched_getaffinity(0)))

    def start(self, launch=(), **env):
        return harness.App(self.desktop, ["taskset", "-c", self.cpu, APP])

    @linux_only
    def test_a_press_shows_the_answer(self):
        pinned = self.desktop.run("taskset", "-cp", str(self.app.process.pid)).decode()
        self.assertEqual(pinned.split()[-1], self.cpu)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")


if __name__ == "__main__":
    # The build registers a ctest for each row it is told of here.
    if sys.argv[1:] == ["--hostile-rows"]:
        print(";".join(Hostile.rows()))
        sys.exit(0)
    WINE_TEMPLATE = harness.take_path("--wine")
    ERROR_BOX_PROBE = harness.take_path("--error-box-probe")
    MSAA_CLIENT = harness.take_path("--msaa-client")
    PROBE = harness.take_path("--probe")
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
