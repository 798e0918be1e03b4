"""The Linux window among the desktop's conventions: the copied address outlives the window
where a clipboard manager runs (xfsettingsd, from Debian's xfce4-settings); the primary
selection and the clipboard are answered as a GTK 3 window answers them, while running and
once handed over, and requestors that break the rules are refused as the ICCCM says (one
ctest a row, HostileSelections.test_ROW); and the field has a context menu (Copy, Select
All) opened by the right button, the Menu key and Shift+F10.

Run inside tests/netns_run.sh and dbus-run-session (xfsettingsd keeps its settings in
xfconfd, on the session bus), one suite per run:
  dbus-run-session -- /usr/bin/python3 test_desktop.py --app PATH SUITE
"""
import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_a11y  # noqa: E402
from test_window import BUTTON, FIELD, LABEL, SENTINEL, layout_scale  # noqa: E402

APP = None
ADDRESS = b"203.0.113.7"


def reply(body):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)


class SilentManager:
    """Owns CLIPBOARD_MANAGER and never answers: records the targets it is asked for."""

    def __init__(self, x):
        self.x = x
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = False
        self.connection = x.open()
        lib = x.lib
        self.window = lib.XCreateSimpleWindow(self.connection, lib.XDefaultRootWindow(self.connection),
                                              0, 0, 1, 1, 0, 0, 0)
        lib.XSetSelectionOwner(self.connection, x.atom("CLIPBOARD_MANAGER", self.connection),
                               self.window, 0)
        lib.XFlush(self.connection)
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()
        harness.wait_until(lambda: x.owner("CLIPBOARD_MANAGER") == self.window, 10,
                           "the silent manager did not take CLIPBOARD_MANAGER")

    def _listen(self):
        lib, fd = self.x.lib, self.x.lib.XConnectionNumber(self.connection)
        event = (ctypes.c_long * 24)()
        while not self.stopping:
            if not lib.XPending(self.connection):
                select.select([fd], [], [], 0.1)
                continue
            lib.XNextEvent(self.connection, event)
            # SelectionRequest (30), as longs: type, serial, send_event, display, owner,
            # requestor, selection, target.
            if event[0] & 0xFFFFFFFF == 30:
                with self.lock:
                    self.requests.append(self.x.atom_name(event[7], self.connection))

    def asked(self):
        with self.lock:
            return list(self.requests)

    def stop(self):
        self.stopping = True
        self.thread.join(5)
        self.x.lib.XCloseDisplay(self.connection)


class Session(harness.DesktopSession):
    """A desktop and the scripted service, the program started by each test."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x = harness.Xlib(cls.desktop.display)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        super().tearDownClass()

    def setUp(self):
        self.app = None
        self.service.script(reply(ADDRESS))
        self.done = self.service.finished

    def tearDown(self):
        if self.app:
            self.app.kill()

    def start(self, **env):
        self.app = harness.App(self.desktop, [APP], env=dict(self.desktop.env, **env))
        _, _, w, h = self.app.geometry()
        self.h = layout_scale(w, h)
        self.assertIsNotNone(self.h, "client area %dx%d does not follow the layout" % (w, h))
        return self.app

    def s(self, value):
        return round(value * self.h / 13 + 1e-9)

    def press_and_wait(self):
        """A press from the keyboard (the focus starts in the field); the focus stays on
        the button."""
        self.desktop.key("Tab", "Return")
        self.assertTrue(self.service.wait_finished(self.done + 1), "no lookup ended")
        self.done += 1

    def click_field(self, button=1, dx=20):
        self.app.click_at(self.s(FIELD[0]) + dx, self.s(FIELD[1]) + 8, button)

    def clipboard_owned_by_others(self, data=SENTINEL):
        return self.desktop.set_clipboard(data)


class HandoverSession(Session):
    """The program among a clipboard manager and other owners of the selections."""

    def start_xfsettingsd(self):
        # Its own GTK must not start the accessibility bus of this session.
        env = dict(self.desktop.env, NO_AT_BRIDGE="1", GTK_A11Y="none")
        log = tempfile.TemporaryFile()
        daemon = subprocess.Popen(["xfsettingsd", "--disable-wm-check"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait(10)))
        harness.wait_until(lambda: self.x.owner("CLIPBOARD_MANAGER"), 30,
                           "xfsettingsd did not take CLIPBOARD_MANAGER")
        return self.x.owner("CLIPBOARD_MANAGER")

    def selection(self, selection="clipboard", target=None):
        args = ["xclip", "-o", "-selection", selection] + (["-t", target] if target else [])
        result = subprocess.run(args, env=self.desktop.env, capture_output=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def copy(self, body):
        """Press, Tab into the field (which selects it all), Ctrl+C."""
        self.service.script(reply(body))
        keeper = self.clipboard_owned_by_others()
        self.start()
        self.press_and_wait()
        self.desktop.key("Tab")
        # Selecting makes the text the primary selection, as X users expect.
        harness.wait_until(lambda: self.selection("primary") == body, 10,
                           "the field's selection did not become the primary one")
        self.desktop.key("ctrl+c")
        self.assertEqual(self.desktop.clipboard(unlike=SENTINEL), body)
        keeper.wait_gone()

    def close(self, window=None):
        self.desktop.key("alt+F4")
        self.assertEqual((window or self.app).wait_exit(10), 0)

    def copy_and_close(self, body):
        self.copy(body)
        self.close()

    def hold_in_gtk(self, body):
        """The body in the GTK 3 peer, selected (the PRIMARY) and copied (the CLIPBOARD)."""
        keepers = [self.desktop.set_clipboard(SENTINEL, selection) for selection in ("clipboard", "primary")]
        self.service.script(reply(body))
        peer = SelectionPeer(self.desktop)
        self.addCleanup(peer.kill)
        for keeper in keepers:
            keeper.wait_gone()
        return peer


class Handover(HandoverSession):
    """Press, copy, close: what was copied can still be pasted where a manager runs; the
    program ends at once where it need not hand anything over."""

    def test_the_copied_address_outlives_the_window(self):
        manager = self.start_xfsettingsd()
        # (the body, as shown and copied: the address, and bytes that are not UTF-8)
        for body in [ADDRESS, b"caf\xe9 \x80 10.0.0.1"]:
            self.copy_and_close(body)
            self.assertEqual(self.x.owner("CLIPBOARD"), manager, body)
            # The bytes copied, as they were; the other targets are Conversions' table.
            for target in [None, "UTF8_STRING"]:
                self.assertEqual(self.selection(target=target), body, (body, target))
            self.app = None

    def test_the_program_ends_at_once_when_nothing_is_handed_over(self):
        # No manager: the program ends (the guard only catches a hang) and the copy is gone.
        self.copy_and_close(ADDRESS)
        self.assertEqual(self.x.owner("CLIPBOARD"), 0)
        self.assertIsNone(self.selection())
        # A manager that never answers: asked only when the program owns the clipboard,
        # and waited for no longer than a second.
        manager = SilentManager(self.x)
        self.addCleanup(manager.stop)
        self.start()
        keeper = self.clipboard_owned_by_others()
        self.desktop.key("alt+F4")
        self.assertEqual(self.app.wait_exit(10), 0)
        self.assertTrue(keeper.owns(), "the program took the clipboard")
        keeper.kill()
        self.copy_and_close(ADDRESS)
        # The manager hears of each program in turn: only the second one asked.
        harness.wait_until(manager.asked, 10, "the manager was not asked to save the clipboard")
        self.assertEqual(manager.asked(), ["SAVE_TARGETS"])


# What each text target gives for the field's text, as GTK 3 answers it: (the service's
# body, whether a GTK entry can hold it, {target: (type, format, bytes)}). STRING is ISO
# 8859-1 with GTK's \u escapes beyond it, TEXT is COMPOUND_TEXT as Xlib writes it for the
# locale, text/plain is ASCII with the same escapes; STRING and TEXT lose the controls but
# tab and newline, and end lines with \n; the text/plain ones end them with \r\n.
CONVERSIONS = [
    ("Endereço 203.0.113.7".encode(), True, {
        "UTF8_STRING": ("UTF8_STRING", 8, b"Endere\xc3\xa7o 203.0.113.7"),
        "text/plain;charset=utf-8": ("text/plain;charset=utf-8", 8, b"Endere\xc3\xa7o 203.0.113.7"),
        "STRING": ("STRING", 8, b"Endere\xe7o 203.0.113.7"),
        "TEXT": ("COMPOUND_TEXT", 8, b"Endere\xe7o 203.0.113.7"),
        "COMPOUND_TEXT": ("COMPOUND_TEXT", 8, b"Endere\xe7o 203.0.113.7"),
        "text/plain": ("text/plain", 8, b"Endere\\u00e7o 203.0.113.7")}),
    # Beyond Latin-1.
    ("€ 10.0.0.1 ł".encode(), True, {
        "UTF8_STRING": ("UTF8_STRING", 8, b"\xe2\x82\xac 10.0.0.1 \xc5\x82"),
        "text/plain;charset=utf-8": ("text/plain;charset=utf-8", 8, b"\xe2\x82\xac 10.0.0.1 \xc5\x82"),
        "STRING": ("STRING", 8, b"\\u20ac 10.0.0.1 \\u0142"),
        "TEXT": ("COMPOUND_TEXT", 8, b"\x1b-b\xa4 10.0.0.1 \x1b-B\xb3"),
        "COMPOUND_TEXT": ("COMPOUND_TEXT", 8, b"\x1b-b\xa4 10.0.0.1 \x1b-B\xb3"),
        "text/plain": ("text/plain", 8, b"\\u20ac 10.0.0.1 \\u0142")}),
    # Line ends, controls (C0, DEL, C1) and a character beyond the 16 bits.
    ("a\tb\r\nc\rd\ne\x01f\x7fg\x85h\U0001F600".encode(), True, {
        "UTF8_STRING": ("UTF8_STRING", 8, b"a\tb\r\nc\rd\ne\x01f\x7fg\xc2\x85h\xf0\x9f\x98\x80"),
        "text/plain;charset=utf-8": ("text/plain;charset=utf-8", 8,
                                     b"a\tb\r\nc\r\nd\r\ne\x01f\x7fg\xc2\x85h\xf0\x9f\x98\x80"),
        "STRING": ("STRING", 8, b"a\tb\nc\nd\nefgh\\U0001f600"),
        "TEXT": ("COMPOUND_TEXT", 8, b"a\tb\nc\nd\nefgh\x1b%G\xf0\x9f\x98\x80\x1b%@"),
        "COMPOUND_TEXT": ("COMPOUND_TEXT", 8, b"a\tb\nc\nd\nefgh\x1b%G\xf0\x9f\x98\x80\x1b%@"),
        "text/plain": ("text/plain", 8, b"a\tb\r\nc\r\nd\r\ne\x01f\x7fg\\u0085h\\U0001f600")}),
    # Not UTF-8: the UTF-8 targets carry the bytes copied; the others, the text the field
    # shows (é and € read as CP1252), which is what GTK gives for "café € 10.0.0.1".
    (b"caf\xe9 \x80 10.0.0.1", False, {
        "UTF8_STRING": ("UTF8_STRING", 8, b"caf\xe9 \x80 10.0.0.1"),
        "text/plain;charset=utf-8": ("text/plain;charset=utf-8", 8, b"caf\xe9 \x80 10.0.0.1"),
        "STRING": ("STRING", 8, b"caf\xe9 \\u20ac 10.0.0.1"),
        "TEXT": ("COMPOUND_TEXT", 8, b"caf\xe9 \x1b-b\xa4 10.0.0.1"),
        "COMPOUND_TEXT": ("COMPOUND_TEXT", 8, b"caf\xe9 \x1b-b\xa4 10.0.0.1"),
        "text/plain": ("text/plain", 8, b"caf\\u00e9 \\u20ac 10.0.0.1")}),
]
TEXT_TARGETS = ["UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8",
                "text/plain"]
# Targets no owner of a text has; text/plain;charset=UTF-8 is not GTK's spelling.
REFUSED = ["image/png", "text/plain;charset=UTF-8", "DELETE", "PIXMAP"]
PEER_TITLE = "Vendrolix GTK selections"


class SelectionPeer(harness.App):
    """gtk_selection_peer.py: the service's body in a GTK 3 entry, selected and copied."""
    TITLE = "^" + PEER_TITLE + "$"

    def __init__(self, desktop):
        env = dict(desktop.env, NO_AT_BRIDGE="1", GTK_A11Y="none")
        super().__init__(desktop, ["/usr/bin/python3", os.path.join(harness.HERE, "gtk_selection_peer.py"),
                                   PEER_TITLE], env=env)


class Conversions(HandoverSession):
    """The answers to X selection requests, by the ICCCM's rules as GTK 3 answers them: one
    table of conversions, asked of the program and of a GTK 3 window holding the same text,
    for the PRIMARY and the CLIPBOARD while they run, and of the clipboard manager once they
    have closed and handed the CLIPBOARD over."""

    def setUp(self):
        super().setUp()
        self.reader = harness.SelectionReader(self.x)
        self.addCleanup(self.reader.close)

    def answers(self, selection, texts, taken, manager=False):
        """Every conversion of `selection` from its present owner: the text targets as
        `texts` says, TARGETS, TIMESTAMP (`taken`: the server's time of the program's or
        GTK's take), the refusals, and MULTIPLE pair by pair. The `manager` (xfsettingsd)
        serves what it saved, TARGETS in its own order; a target it lacks gets an answer
        naming a property it never writes, and neither MULTIPLE nor a request without a
        property gets any answer from it."""
        read = lambda target, **kw: self.reader.convert(selection, target, **kw)  # noqa: E731
        where = lambda target: (selection, target, "handed over" if manager else "running")  # noqa: E731
        for target, answer in texts.items():
            self.assertEqual(read(target), answer, where(target))
        # The manager's answer for a target it lacks names a property it never writes.
        refusal = harness.SelectionReader.NOT_WRITTEN if manager else None
        for target in REFUSED:
            self.assertEqual(read(target), refusal, where(target))
        offered = ["TIMESTAMP", "TARGETS", "MULTIPLE"] + \
            (["SAVE_TARGETS"] if selection == "CLIPBOARD" else []) + TEXT_TARGETS
        targets = read("TARGETS")
        if manager:
            targets = targets[:2] + (sorted(targets[2]),)
            offered = sorted(offered)
        self.assertEqual(targets, ("ATOM", 32, offered), where("TARGETS"))
        self.assertEqual(read("TIMESTAMP"), ("INTEGER", 32, [taken]), where("TIMESTAMP"))
        self.assertEqual(read("SAVE_TARGETS"), ("NULL", 32, []), where("SAVE_TARGETS"))
        # As xclip shows them: the time in decimal, a refusal as a failure.
        xclip = lambda target: subprocess.run(  # noqa: E731
            ["xclip", "-o", "-selection", selection.lower(), "-t", target], env=self.desktop.env,
            capture_output=True, timeout=10)
        timestamp = xclip("TIMESTAMP")
        self.assertEqual((timestamp.returncode, timestamp.stdout.split()), (0, [b"%d" % taken]),
                         where("xclip TIMESTAMP"))
        if manager:
            return
        self.assertNotEqual(xclip("image/png").returncode, 0, where("xclip image/png"))
        # The oldest requestors name no property: the target is the property.
        self.assertEqual(read("UTF8_STRING", property=None), texts["UTF8_STRING"], where("no property"))
        # MULTIPLE answers each pair as its target alone, and names no property for a pair
        # it cannot convert (nor for MULTIPLE inside MULTIPLE); without a property of pairs
        # it is refused.
        pairs = [("UTF8_STRING", "P1"), ("image/png", "P2"), ("STRING", "P3"), ("TIMESTAMP", "P4"),
                 ("MULTIPLE", "P5"), ("TEXT", "P6")]
        answered, values = read("MULTIPLE", property="PAIRS", pairs=pairs)
        self.assertEqual(answered, [(t, None if t in ("image/png", "MULTIPLE") else p) for t, p in pairs],
                         where("MULTIPLE"))
        self.assertEqual([values["P1"], values["P3"], values["P4"], values["P6"]],
                         [texts["UTF8_STRING"], texts["STRING"], ("INTEGER", 32, [taken]), texts["TEXT"]],
                         where("MULTIPLE"))
        self.assertIsNone(read("MULTIPLE", property=None), where("MULTIPLE without a property"))

    def test_the_table_of_conversions_beside_gtk_running_and_handed_over(self):
        manager = self.start_xfsettingsd()
        for body, gtk_holds_it, texts in CONVERSIONS:
            # The program: Tab selects (the PRIMARY), Ctrl+C copies (the CLIPBOARD); then GTK 3,
            # the same text.
            for owner in ["the program"] + (["GTK"] if gtk_holds_it else []):
                if owner == "GTK":
                    window = self.hold_in_gtk(body)
                else:
                    self.copy(body)
                    window = self.app
                taken = {}
                for selection in ("CLIPBOARD", "PRIMARY"):
                    taken[selection] = self.reader.taken(selection)
                    with self.subTest(owner=owner, body=body, selection=selection):
                        self.answers(selection, texts, taken[selection])
                self.close(window)
                self.app = None
                self.assertEqual(self.x.owner("CLIPBOARD"), manager, (owner, body))
                with self.subTest(owner=owner, body=body, selection="CLIPBOARD handed over"):
                    self.answers("CLIPBOARD", texts, taken["CLIPBOARD"], manager=True)

    def test_a_requestor_that_goes_before_its_answer_costs_nothing(self):
        self.copy(ADDRESS)
        # Each asks and is gone at once, its window with it, most likely before the program
        # answers: the program's writes and its notice meet a window that is not there.
        for selection in ("CLIPBOARD", "PRIMARY"):
            for target, pairs in [("UTF8_STRING", None), ("COMPOUND_TEXT", None), ("TARGETS", None),
                                  ("MULTIPLE", [("STRING", "P1"), ("TIMESTAMP", "P2")])]:
                gone = harness.SelectionReader(self.x)
                gone.ask(selection, target, pairs=pairs)
                gone.close()
        # The program still answers, and the copy is as it was.
        for selection in ("CLIPBOARD", "PRIMARY"):
            self.assertEqual(self.reader.convert(selection, "UTF8_STRING"), ("UTF8_STRING", 8, ADDRESS))
        self.assertTrue(self.app.alive())
        self.close()


# A property, target or window named by a number no name has: the X server numbers its
# atoms upwards from 1 as they are made, a few hundred on a test's display.
MISSING = 0x1FFFFF00
# What the program's log may never say after a hostile request: an X error that got past
# the selection server (FLTK's handler prints it), or a sanitizer's report.
REPORTS = re.compile(rb"X_\w+: |Bad(Atom|Window|Match|Alloc|Length|Value)|Sanitizer|runtime error")


class HostileSelections(HandoverSession):
    """Requestors that break the rules, one row per ctest: properties that cannot be written
    (an atom that does not exist, in the request or in MULTIPLE's pairs), a list of pairs
    that is no such list, a window gone before its answer, a flood. The program answers
    each as the ICCCM says (the property None for a conversion that failed, in MULTIPLE
    for the pair that failed), never lets an X error through, and carries on. The same
    requests asked of the GTK 3 peer show where GTK answers otherwise."""

    def setUp(self):
        super().setUp()
        self.reader = harness.SelectionReader(self.x)
        self.addCleanup(self.reader.close)
        self.atom = self.reader.atom
        self.reader.lib.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        # The numbers taken for missing atoms name nothing on this display.
        self.x.keep_errors()
        del harness.Xlib.errors[:]
        self.x.lib.XGetAtomName(self.reader.connection, MISSING)
        self.reader.lib.XSync(self.reader.connection, 0)
        self.assertEqual([code for code, _, _ in harness.Xlib.errors], [5], "atom %#x exists" % MISSING)
        del harness.Xlib.errors[:]

    def said(self, window):
        window.log.seek(0)
        return window.log.read()

    def forged(self, selection, target, property, **kw):
        self.reader.forge(selection, target, property, **kw)
        return self.reader.answer()

    def multiple(self, selection, pairs, kind="ATOM_PAIR", format=32):
        """Asks for MULTIPLE with the property PAIRS holding `pairs` (numbers) as given;
        gives the answer's property and the pairs as the owner left them."""
        for p in ("P1", "P2", "P3"):
            self.reader.lib.XDeleteProperty(self.reader.connection, self.reader.window, self.atom(p))
        self.reader.write(self.atom("PAIRS"), kind, format, pairs)
        self.reader.ask(selection, "MULTIPLE", property="PAIRS")
        target, property = self.reader.answer()
        self.assertEqual(target, self.atom("MULTIPLE"))
        return property, self.reader.raw(self.atom("PAIRS"))

    def text(self, name):
        return self.reader.raw(self.atom(name))

    # The rows: each asks the present owner of `selection` and checks its answers, `gtk`
    # saying whether that owner is the GTK 3 peer.
    def row_missing_property(self, selection, gtk):
        # Forged requests, since the server refuses a ConvertSelection naming no atom.
        for target in ["UTF8_STRING", "STRING", "COMPOUND_TEXT", "TEXT", "text/plain", "TARGETS",
                       "TIMESTAMP", "SAVE_TARGETS"]:
            if target == "SAVE_TARGETS" and selection == "PRIMARY":
                continue
            answer = self.forged(selection, self.atom(target), MISSING)
            self.assertEqual(answer, (self.atom(target), 0), target)

    def row_missing_pair_atoms(self, selection, gtk):
        a = self.atom
        asked = [a("UTF8_STRING"), MISSING, a("STRING"), a("P1"), MISSING + 1, a("P2"),
                 a("TIMESTAMP"), MISSING + 2, a("TEXT"), a("P3")]
        property, pairs = self.multiple(selection, asked)
        self.assertEqual(property, a("PAIRS"))
        # A pair whose property cannot be written, or whose target is none, names None.
        answered = list(asked)
        answered[1] = answered[5] = answered[7] = 0  # as GTK answers them too
        if gtk:
            answered[4] = 0  # GTK also names None for a target that has no name
        self.assertEqual(pairs, (a("ATOM_PAIR"), 32, answered))
        self.assertEqual(self.text("P1"), (a("STRING"), 8, ADDRESS))
        self.assertEqual(self.text("P2"), None)
        self.assertEqual(self.text("P3"), (a("COMPOUND_TEXT"), 8, ADDRESS))

    def row_missing_pair_list(self, selection, gtk):
        # The list's property named by no atom, and one that the window does not have.
        self.reader.lib.XDeleteProperty(self.reader.connection, self.reader.window, self.atom("NO_PAIRS"))
        for property in (MISSING, self.atom("NO_PAIRS")):
            self.assertEqual(self.forged(selection, self.atom("MULTIPLE"), property), (self.atom("MULTIPLE"), 0))

    def row_pairs_not_atom_pair(self, selection, gtk):
        a = self.atom
        pair = [a("UTF8_STRING"), a("P1")]
        # (type, format, items, GTK's answer: it takes a list of any type and format)
        for kind, format, items, by_gtk in [
                ("ATOM", 32, pair, a("PAIRS")),
                ("INTEGER", 32, pair, a("PAIRS")),
                ("ATOM_PAIR", 16, [1, 2, 3, 4], a("PAIRS")),
                ("STRING", 8, b"UTF8_STRING P1", a("PAIRS"))]:
            property, _ = self.multiple(selection, items, kind, format)
            self.assertEqual(property, by_gtk if gtk else 0, (kind, format))
            if not property:
                self.assertIsNone(self.text("P1"), (kind, format))

    def row_pairs_odd(self, selection, gtk):
        a = self.atom
        property, pairs = self.multiple(selection, [a("UTF8_STRING"), a("P1"), a("STRING")])
        if gtk:  # GTK drops the lone atom at the end
            self.assertEqual((property, self.text("P1")), (a("PAIRS"), (a("UTF8_STRING"), 8, ADDRESS)))
        else:
            self.assertEqual((property, self.text("P1")), (0, None))

    def row_pairs_huge(self, selection, gtk):
        a = self.atom
        # The longest list answered, then one pair more, then a list of a million atoms.
        for count, answered in [(1024, True), (1025, gtk), (1 << 19, None)]:
            if answered is None:
                if gtk:
                    continue  # GTK converts every pair, however many: not asked of it
                answered = False
            property, pairs = self.multiple(selection, [a("TIMESTAMP"), a("P1")] * count)
            self.assertEqual(property, a("PAIRS") if answered else 0, count)
            if answered:
                self.assertEqual(pairs[2], [a("TIMESTAMP"), a("P1")] * count)

    def row_requestor_gone(self, selection, gtk):
        a = self.atom
        gone = self.reader.ask_and_vanish(selection, [
            (a("UTF8_STRING"), a("READ"), None), (a("TARGETS"), a("READ"), None),
            (a("MULTIPLE"), a("PAIRS"), [a("UTF8_STRING"), a("P1"), a("STRING"), a("P2")])])
        # And a request forged for that window, long gone: refused, its answer lost.
        self.reader.forge(selection, a("UTF8_STRING"), a("READ"), requestor=gone)

    def row_not_owned(self, selection, gtk):
        # Requests the X server did not send: one naming another window as the owner, and
        # (of the program alone) one for a selection it has lost since.
        a = self.atom
        mine = self.reader.owner(selection)
        for target in ("UTF8_STRING", "TARGETS"):
            self.reader.forge(selection, a(target), a("READ"), owner=self.reader.window, to=mine)
            if gtk:
                # GTK does not answer at all: the next answer is that of the next request.
                self.reader.ask(selection, "TIMESTAMP")
                self.assertEqual(self.reader.answer()[0], a("TIMESTAMP"), target)
            else:
                self.assertEqual(self.reader.answer(), (a(target), 0), target)
        if gtk:
            return
        keeper = self.desktop.set_clipboard(b"elsewhere", selection.lower())
        self.assertEqual(self.forged(selection, a("UTF8_STRING"), a("READ"), to=mine), (a("UTF8_STRING"), 0))
        keeper.kill()
        # Taken back as a user would: into the field again, which selects it all, and copied.
        self.desktop.key("Tab", "shift+Tab", "ctrl+c")
        harness.wait_until(lambda: self.reader.owner(selection) == mine, 10,
                           "the program did not take %s back" % selection)

    def row_flood(self, selection, gtk):
        a = self.atom
        self.reader.write(a("PAIRS"), "ATOM_PAIR", 32, [a("UTF8_STRING"), a("P1")] * 1024)
        rounds = 200
        started = time.monotonic()
        for _ in range(rounds):
            self.reader.forge(selection, a("UTF8_STRING"), MISSING)
            self.reader.ask(selection, "UTF8_STRING")
            self.reader.ask(selection, "MULTIPLE", property="PAIRS")
        answers = [self.reader.answer(timeout=60) for _ in range(3 * rounds)]
        took = time.monotonic() - started
        expected = [(a("UTF8_STRING"), 0), (a("UTF8_STRING"), a("READ")),
                    (a("MULTIPLE"), a("PAIRS"))] * rounds
        self.assertEqual(answers, expected)
        print("%s flood, %s: %d requests answered in %.3f s" % (selection, "GTK" if gtk else "the program",
                                                               3 * rounds, took), file=sys.stderr)

    def still_answers(self, window, gtk):
        """After a row: alive, nothing reported, a normal conversion as before; the program
        also answers a press."""
        self.assertTrue(window.alive(), "the %s ended" % ("GTK peer" if gtk else "program"))
        for selection in ("CLIPBOARD", "PRIMARY"):
            self.assertEqual(self.reader.convert(selection, "UTF8_STRING"), ("UTF8_STRING", 8, ADDRESS), selection)
        if gtk:
            return
        self.press_and_wait()
        self.assertEqual(self.reader.convert("CLIPBOARD", "UTF8_STRING"), ("UTF8_STRING", 8, ADDRESS))
        self.assertTrue(window.alive(), "the program ended")
        self.assertIsNone(REPORTS.search(self.said(window)), self.said(window)[-2000:])

    def hostile(self, row):
        check = getattr(self, "row_" + row)
        self.copy(ADDRESS)
        for selection in ("CLIPBOARD", "PRIMARY"):
            with self.subTest(owner="the program", selection=selection):
                check(selection, gtk=False)
        self.still_answers(self.app, gtk=False)
        self.assertEqual(harness.Xlib.errors, [], "the tests' own requests failed")
        self.app.kill()
        self.app = None
        peer = self.hold_in_gtk(ADDRESS)
        for selection in ("CLIPBOARD", "PRIMARY"):
            with self.subTest(owner="GTK", selection=selection):
                check(selection, gtk=True)
        self.still_answers(peer, gtk=True)


HOSTILE_ROWS = ["missing_property", "missing_pair_atoms", "missing_pair_list", "pairs_not_atom_pair",
                "pairs_odd", "pairs_huge", "requestor_gone", "not_owned", "flood"]
for _row in HOSTILE_ROWS:
    setattr(HostileSelections, "test_" + _row, lambda self, row=_row: self.hostile(row))


def make_locales():
    """A folder for LOCPATH with a Brazilian Portuguese locale of the tests' own, which the
    system may lack."""
    folder = tempfile.mkdtemp(prefix="locales.")
    subprocess.run(["localedef", "-i", "pt_BR", "-f", "UTF-8", os.path.join(folder, "pt_BR.UTF-8")],
                   check=True, capture_output=True)
    return folder


class MenuSession(Session):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = make_locales()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def menu(self):
        """The geometry of the program's open menu (an override-redirect window of its
        own, not the main window), or None."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid)],
                               env=self.desktop.env, capture_output=True, text=True).stdout.split()
        menus = [int(w) for w in found if int(w) != self.app.window]
        return harness.App.geometry_of(self.desktop, menus[0]) if menus else None

    def wait_menu(self, how):
        return harness.wait_until(self.menu, 10, "no menu opened by %s" % how)

    def wait_closed(self, how):
        harness.wait_until(lambda: self.menu() is None, 10, "the menu stayed open after %s" % how)

    def click_item(self, menu, index):
        x, y, w, h = menu
        self.desktop.click(x + w // 2, y + h * (2 * index + 1) // 4)


class Menu(MenuSession):
    """The field's context menu: how it opens and closes, what its items do."""

    def copy_by_menu(self, keys=("Menu", "c")):
        keeper = self.clipboard_owned_by_others()
        self.desktop.key(*keys)
        copied = self.desktop.clipboard(unlike=SENTINEL)
        keeper.wait_gone()
        return copied

    def test_opened_by_the_right_button_the_menu_key_and_shift_f10_closed_by_escape_or_a_click(self):
        self.start()
        self.press_and_wait()
        self.desktop.key("Tab")  # the field, all of it selected, the caret at its start
        requests = self.service.count()
        x, y, _, _ = self.app.geometry()
        field_left, field_top, field_width = (self.s(v) for v in FIELD)
        for how in ["Menu", "shift+F10", "button 3"]:
            if how == "button 3":
                self.click_field(3, dx=30)
                menu = self.wait_menu(how)
                # At the pointer.
                self.assertEqual(menu[:2], (x + field_left + 30, y + field_top + 8))
            else:
                self.desktop.key(how)
                menu = self.wait_menu(how)
                # At the caret (at the text's start, inside the field), below the text.
                self.assertTrue(x + field_left <= menu[0] < x + field_left + field_width // 3, (how, menu))
                self.assertTrue(y + field_top + self.s(13) < menu[1] <= y + field_top + self.s(40), (how, menu))
            self.desktop.key("Escape")
            self.wait_closed("Escape (%s)" % how)
        # A click elsewhere closes it and does nothing else: no press of the button.
        for point in [(LABEL[0], LABEL[1]), (BUTTON[0] + BUTTON[2] // 2, BUTTON[1] + BUTTON[3] // 2)]:
            self.click_field(3)
            self.wait_menu("button 3")
            self.app.click_at(self.s(point[0]), self.s(point[1]))
            self.wait_closed("a click at %s" % (point,))
        # Nothing of that changed the field or looked up anything again: all of the
        # text is still selected, and the focus is still in the field.
        self.assertEqual(self.copy_by_menu(("ctrl+c",)), ADDRESS)
        self.assertEqual(self.service.count(), requests)

    def test_copy_copies_what_ctrl_c_copies(self):
        self.start()
        self.press_and_wait()
        # (keys that select, what is selected)
        # (keys from the button, what they select)
        for keys, selected in [(["Tab"], ADDRESS), (["Tab", "shift+Right", "shift+Right"], ADDRESS[2:]),
                               (["Tab", "shift+End", "shift+Left"], ADDRESS[-1:])]:
            self.desktop.key(*keys)
            by_keys = self.copy_by_menu(("ctrl+c",))
            self.assertEqual(by_keys, selected)
            for way in [("Menu", "c"), ("shift+F10", "Down", "Return")]:
                self.assertEqual(self.copy_by_menu(way), selected, way)
            # And by the mouse.
            keeper = self.clipboard_owned_by_others()
            self.click_field(3, dx=5)
            self.click_item(self.wait_menu("button 3"), 0)
            self.assertEqual(self.desktop.clipboard(unlike=SENTINEL), selected)
            keeper.wait_gone()
            self.desktop.key("shift+Tab")  # back on the button, for the next Tab

    def test_copy_is_disabled_without_a_selection_and_select_all_selects_it_all(self):
        self.start()
        self.press_and_wait()
        self.click_field()  # the caret in the text, nothing selected
        keeper = self.clipboard_owned_by_others()
        primary = self.desktop.set_clipboard(b"elsewhere", selection="primary")
        # Copy can be neither clicked nor chosen by its key: the menu stays open, and
        # Down then steps onto Select All.
        self.click_field(3)
        self.click_item(self.wait_menu("button 3"), 0)
        self.desktop.key("c", "Down", "Return")
        # Select All: the whole text, the primary selection too; then Copy copies it.
        self.assertEqual(self.desktop.clipboard("primary", unlike=b"elsewhere"), ADDRESS)
        self.wait_closed("Select All")
        primary.wait_gone()
        self.assertTrue(keeper.owns(), "something was copied without a selection")
        self.assertEqual(self.desktop.clipboard(), SENTINEL)
        keeper.kill()
        self.assertEqual(self.copy_by_menu(("Menu", "c")), ADDRESS)
        # By the mouse, after a click that left nothing selected.
        self.click_field()
        self.click_field(3)
        self.click_item(self.wait_menu("button 3"), 1)
        self.wait_closed("Select All")
        self.assertEqual(self.copy_by_menu(("shift+F10", "c")), ADDRESS)

    def test_the_language_and_the_keys_of_the_items_follow_the_locale(self):
        # (environment, the key of Select All, a key that is not one of the menu's)
        cases = [({"LANG": "C.UTF-8"}, "a", "s"),
                 ({"LANG": "pt_BR.UTF-8", "LOCPATH": self.locales}, "s", "a"),
                 ({"LANG": "C.UTF-8", "LC_MESSAGES": "pt_BR.UTF-8", "LOCPATH": self.locales}, "s", "a"),
                 ({"LANG": "pt_BR.UTF-8", "LC_ALL": "C", "LOCPATH": self.locales}, "a", "s"),
                 # A locale the system does not have is C to setlocale, and to GTK.
                 ({"LANG": "pt_ZZ.UTF-8"}, "a", "s")]
        for env, select_all, other in cases:
            env = dict({"LANG": "", "LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": ""}, **env)
            self.start(**env)
            self.press_and_wait()
            self.click_field()
            primary = self.desktop.set_clipboard(b"elsewhere", selection="primary")
            # A key that is none of the menu's does nothing; once the menu has closed,
            # it has been handled.
            self.desktop.key("Menu")
            self.wait_menu("the Menu key")
            self.desktop.key(other, "Escape")
            self.wait_closed("Escape")
            self.assertTrue(primary.owns(), "%r selected the text (%s)" % (other, env))
            self.desktop.key("Menu")
            self.wait_menu("the Menu key")
            self.desktop.key(select_all)
            self.assertEqual(self.desktop.clipboard("primary", unlike=b"elsewhere"), ADDRESS, env)
            primary.wait_gone()
            self.wait_closed("Select All")
            self.app.kill()
            self.app = None


class MenuReading(test_a11y.AccessibilityOn, MenuSession):
    """The menu as a screen reader reads it (pyatspi), published as GTK 3 publishes its
    pop-up menus: a window of the application holding a menu of menu items; the field
    loses the focus to the menu, the highlighted item is selected and focused."""

    a11y = test_a11y
    events = ("object:state-changed:focused", "object:state-changed:selected",
              "object:selection-changed", "object:children-changed", "window:create",
              "window:destroy")

    def states(self, accessible):
        return self.a11y.states(accessible, self.at.pyatspi)

    def wait_event(self, what, match, start):
        return self.at.wait_event(match, what, start=start)

    def open_menu(self, keys, names):
        """Opens the menu by `keys`; checks the tree and the order of the events, and gives
        the menu's accessible."""
        pyatspi = self.at.pyatspi
        start = len(self.at.events)
        self.desktop.key(*keys)
        created = self.wait_event("window:create", lambda e: e[0] == "window:create", start)
        focused = self.wait_event("the menu focused", lambda e: e[0] == "object:state-changed:focused" and
                                  e[1] == pyatspi.ROLE_MENU and e[2] == 1, start)
        lost = self.wait_event("the field's focus lost", lambda e: e[0] == "object:state-changed:focused" and
                               e[1] == pyatspi.ROLE_TEXT and e[2] == 0, start)
        self.assertLess(lost, focused)
        self.assertLess(created, focused)
        self.assertEqual(self.accessible.childCount, 2)
        window = self.accessible[1]
        self.assertEqual((window.getRole(), window.childCount), (pyatspi.ROLE_WINDOW, 1))
        self.assertLessEqual({"active", "showing", "visible"}, self.states(window))
        menu = window[0]
        self.assertEqual(menu.getRole(), pyatspi.ROLE_MENU)
        self.assertLessEqual({"focused", "showing", "visible", "enabled"}, self.states(menu))
        self.assertNotIn("focused", self.states(self.field))
        self.assertEqual([(item.getRole(), item.name) for item in menu],
                         [(pyatspi.ROLE_MENU_ITEM, name) for name in names])
        # Where the menu's window is on the screen.
        box = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.assertEqual((box.x, box.y, box.width, box.height), self.menu())
        return menu

    def highlight(self, menu, key, index):
        pyatspi = self.at.pyatspi
        start = len(self.at.events)
        self.desktop.key(key)
        selected = self.wait_event("an item selected", lambda e: e[0] == "object:state-changed:selected" and
                                   e[2] == 1, start)
        focused = self.wait_event("an item focused", lambda e: e[0] == "object:state-changed:focused" and
                                  e[1] == pyatspi.ROLE_MENU_ITEM and e[2] == 1, start)
        self.assertLess(selected, focused)
        self.assertLessEqual({"selected", "focused"}, self.states(menu[index]))
        for other in range(menu.childCount):
            if other != index:
                self.assertFalse({"selected", "focused"} & self.states(menu[other]), other)
        selection = menu.querySelection()
        self.assertEqual((selection.nSelectedChildren, selection.getSelectedChild(0).name),
                         (1, menu[index].name))

    def close_menu(self):
        pyatspi = self.at.pyatspi
        start = len(self.at.events)
        self.desktop.key("Escape")
        destroyed = self.wait_event("window:destroy", lambda e: e[0] == "window:destroy", start)
        back = self.wait_event("the field focused again", lambda e: e[0] == "object:state-changed:focused" and
                               e[1] == pyatspi.ROLE_TEXT and e[2] == 1, start)
        self.assertLess(destroyed, back)
        self.assertEqual(self.accessible.childCount, 1)
        self.assertIn("focused", self.states(self.field))

    def start_reading(self, **env):
        self.start(**env)
        self.accessible = self.at.find(self.app.process.pid)
        self.field = self.a11y.child_by_role(self.accessible[0], self.at.pyatspi.ROLE_TEXT)
        self.press_and_wait()

    def test_the_menu_items_and_the_highlight(self):
        # (environment, the items' names)
        for env, names in [({"LANG": "C.UTF-8"}, ["Copy", "Select All"]),
                           ({"LANG": "pt_BR.UTF-8", "LOCPATH": self.locales}, ["Copiar", "Selecionar tudo"])]:
            self.start_reading(**env)
            self.desktop.key("Tab")  # all of the text selected
            menu = self.open_menu(["shift+F10"], names)
            self.assertEqual([{"enabled", "sensitive", "selectable"} <= self.states(item) for item in menu],
                             [True, True])
            self.highlight(menu, "Down", 0)
            self.highlight(menu, "Down", 1)
            self.highlight(menu, "Up", 0)
            self.close_menu()
            # Without a selection Copy is disabled, and the highlight steps over it.
            self.click_field()
            menu = self.open_menu(["Menu"], names)
            self.assertNotIn("enabled", self.states(menu[0]))
            self.assertNotIn("sensitive", self.states(menu[0]))
            self.highlight(menu, "Down", 1)
            self.close_menu()
            self.app.kill()
            self.app = None


if __name__ == "__main__":
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
