"""Hostile accessibility clients: calls with numbers outside what AT-SPI defines, extreme
coordinates and offsets, oversized match rules and a flood, made on the accessibility bus by
a client of the test's own (GDBus, no libatspi), to the shipped program and, where it shows
the difference, to a GTK 3 window with the same controls. After each call the program must
be running, answer a press, stay idle and keep its memory.

Run inside tests/netns_run.sh and dbus-run-session, one row per run:
  dbus-run-session -- /usr/bin/python3 test_a11y_hostile.py --app PATH ROW
  dbus-run-session -- /usr/bin/python3 test_a11y_hostile.py --gtk ROW
The program may be a sanitized build: a sanitizer's report in its output fails the row.
"""
import collections
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_a11y  # noqa: E402

APP = None
HERE = os.path.dirname(os.path.abspath(__file__))
PEER_TITLE = "Vendrolix GTK"
ANSWER = "203.0.113.7"
INT_MIN, INT_MAX, UINT_MAX = -2**31, 2**31 - 1, 2**32 - 1
INVALID = "org.freedesktop.DBus.Error.InvalidArgs"
TEXT, COMPONENT, ACCESSIBLE = "org.a11y.atspi.Text", "org.a11y.atspi.Component", "org.a11y.atspi.Accessible"
ACTION, COLLECTION, APPLICATION = "org.a11y.atspi.Action", "org.a11y.atspi.Collection", "org.a11y.atspi.Application"
# Reports of AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, and GLib's
# assertions and criticals: none may appear in the program's output.
FAULTS = harness.SANITIZER_REPORTS + (b"should not be reached", b"CRITICAL", b"assertion failed")
# A call's answer must come within this; a flood's, all of them.
CALL_SECONDS, FLOOD_SECONDS = 10, 120
# What a hostile row may leave behind in resident memory.
MEMORY_BOUND_KIB = 32 * 1024

# A call, after the calls `before` it (whose answers are not judged).
Call = collections.namedtuple("Call", "target interface member signature args before", defaults=((),))
# Where the test's client serves a component that never answers, for a window that asks it.
PLUG_PATH = "/org/vendrolix/test/plug"
PLUG_XML = """<node><interface name="org.a11y.atspi.Component">
  <method name="GetExtents"><arg type="u" direction="in"/><arg type="(iiii)" direction="out"/></method>
</interface></node>"""


def rule(states=(), attributes=None, roles=()):
    """A Collection match rule: states, all of them; attributes, all; roles, all;
    interfaces, all; not inverted."""
    return (list(states), 1, attributes or {}, 1, list(roles), 1, [], 1, False)


# Ones in every bit: the bridge makes an int of each.
STATES_MIB = [-1] * (256 * 1024)
# One attribute whose value the bridge splits at each ':' into a copy of its name.
ATTRIBUTES_SQUARED = {"n" * 65536: ":" * 65536}


def sane_string_at(reply):
    text, start, end = reply
    return 0 <= start <= end and end - start == len(text)


def sane_rect(reply):
    return all(abs(v) < 1 << 20 for v in reply)


# The hostile calls: each row's call, what the program answers (an error's name, or a test
# of the reply), and what the GTK 3 window does where it differs (a signal it dies of, the
# bridge's assertion or a crash; NO_ANSWER; an error's name; a test of its reply), None
# where it is not compared.
Row = collections.namedtuple("Row", "call program gtk")
ABORT, SEGV = signal.SIGABRT, signal.SIGSEGV
NO_ANSWER = "no answer"  # the caller waits out its time
ROWS = {
    "string_at_negative_offset_sentence_plus_one": Row(
        Call("field", TEXT, "GetStringAtOffset", "(iu)", (-1, 5)), INVALID, ABORT),
    "string_at_int_min_granularity_99": Row(
        Call("field", TEXT, "GetStringAtOffset", "(iu)", (INT_MIN, 99)), INVALID, ABORT),
    "string_at_valid_offset_granularity_max": Row(
        Call("field", TEXT, "GetStringAtOffset", "(iu)", (0, UINT_MAX)), INVALID, ABORT),
    "string_at_int_max_offset_word": Row(
        Call("field", TEXT, "GetStringAtOffset", "(iu)", (INT_MAX, 1)), sane_string_at, None),
    "string_at_int_min_offset_char": Row(
        Call("field", TEXT, "GetStringAtOffset", "(iu)", (INT_MIN, 0)), sane_string_at, None),
    "text_at_boundary_max": Row(
        Call("field", TEXT, "GetTextAtOffset", "(iu)", (0, UINT_MAX)), INVALID, None),
    "text_before_boundary_7": Row(
        Call("field", TEXT, "GetTextBeforeOffset", "(iu)", (INT_MAX, 7)), INVALID, None),
    "text_after_boundary_max": Row(
        Call("field", TEXT, "GetTextAfterOffset", "(iu)", (INT_MIN, UINT_MAX)), INVALID, None),
    "text_whole_range_extremes": Row(
        Call("field", TEXT, "GetText", "(ii)", (0, INT_MAX)), lambda r: r == (ANSWER,), None),
    "text_negative_range": Row(
        Call("field", TEXT, "GetText", "(ii)", (INT_MIN, INT_MIN)), lambda r: r == ("",), None),
    "character_extents_coords_3": Row(
        Call("field", TEXT, "GetCharacterExtents", "(iu)", (0, 3)), INVALID, sane_rect),
    "character_extents_int_max_offset": Row(
        Call("field", TEXT, "GetCharacterExtents", "(iu)", (INT_MAX, 1)), sane_rect, SEGV),
    "offset_at_point_int_max_window": Row(
        Call("field", TEXT, "GetOffsetAtPoint", "(iiu)", (INT_MAX, INT_MAX, 1)),
        lambda r: r == (-1,), None),
    "offset_at_point_int_max_parent": Row(
        Call("field", TEXT, "GetOffsetAtPoint", "(iiu)", (INT_MAX, INT_MIN, 2)),
        lambda r: r == (-1,), None),
    "offset_at_point_coords_max": Row(
        Call("field", TEXT, "GetOffsetAtPoint", "(iiu)", (0, 0, UINT_MAX)), INVALID, None),
    "range_extents_whole_int_range": Row(
        Call("field", TEXT, "GetRangeExtents", "(iiu)", (INT_MIN, INT_MAX, 1)), INVALID,
        lambda r: r == (0, 0, 0, 0)),
    "range_extents_coords_9": Row(
        Call("field", TEXT, "GetRangeExtents", "(iiu)", (0, 1, 9)), INVALID, None),
    "bounded_ranges_int_max_box": Row(
        Call("field", TEXT, "GetBoundedRanges", "(iiiiuuu)", (INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, 0, 0)),
        lambda r: r == ([],), None),
    # A box from the window's corner to the numbers' end: ATK's own sum of its corner and
    # size overflows.
    "bounded_ranges_window_to_int_max": Row(
        Call("field", TEXT, "GetBoundedRanges", "(iiiiuuu)", (1, 1, INT_MAX, INT_MAX, 1, 0, 0)),
        lambda r: [tuple(x[:3]) for x in r[0]] == [(0, len(ANSWER), ANSWER)], lambda r: r == ([],)),
    "range_extents_to_int_max": Row(
        Call("field", TEXT, "GetRangeExtents", "(iiu)", (0, INT_MAX, 1)),
        lambda r: sane_rect(r) and r[2] > 0, NO_ANSWER),
    "bounded_ranges_clip_max": Row(
        Call("field", TEXT, "GetBoundedRanges", "(iiiiuuu)", (0, 0, 10, 10, 0, UINT_MAX, 0)), INVALID, None),
    "attribute_run_int_min": Row(
        Call("field", TEXT, "GetAttributeRun", "(ib)", (INT_MIN, True)), lambda r: r[1:] == (0, 0), None),
    "attribute_run_int_max": Row(
        Call("field", TEXT, "GetAttributeRun", "(ib)", (INT_MAX, False)), lambda r: r[1:] == (0, len(ANSWER)),
        None),
    "scroll_substring_type_max": Row(
        Call("field", TEXT, "ScrollSubstringTo", "(iiu)", (0, 1, UINT_MAX)), INVALID, None),
    "scroll_substring_to_point_coords_3": Row(
        Call("field", TEXT, "ScrollSubstringToPoint", "(iiuii)", (INT_MIN, INT_MAX, 3, INT_MAX, INT_MAX)),
        INVALID, None),
    "component_extents_coords_max": Row(
        Call("field", COMPONENT, "GetExtents", "(u)", (UINT_MAX,)), INVALID, None),
    "component_at_point_int_max": Row(
        Call("frame", COMPONENT, "GetAccessibleAtPoint", "(iiu)", (INT_MAX, INT_MAX, 1)),
        lambda r: r[0][1] == "/org/a11y/atspi/null", None),
    "component_contains_int_min": Row(
        Call("field", COMPONENT, "Contains", "(iiu)", (INT_MIN, INT_MIN, 2)), lambda r: r == (False,), None),
    "component_scroll_to_point_coords_max": Row(
        Call("field", COMPONENT, "ScrollToPoint", "(uii)", (UINT_MAX, INT_MAX, INT_MAX)), INVALID, None),
    "accessible_child_int_min": Row(
        Call("frame", ACCESSIBLE, "GetChildAtIndex", "(i)", (INT_MIN,)),
        lambda r: r[0][1] == "/org/a11y/atspi/null", None),
    "action_do_int_max": Row(
        Call("button", ACTION, "DoAction", "(i)", (INT_MAX,)), lambda r: r in ((True,), (False,)), None),
    "action_name_int_min": Row(
        Call("button", ACTION, "GetName", "(i)", (INT_MIN,)), lambda r: r == ("",), None),
    "collection_states_mib": Row(
        Call("app", COLLECTION, "GetMatches", "((aiia{ss}iaiiasib)uib)", (rule(states=STATES_MIB), 1, 0, True)),
        INVALID, None),
    "collection_attributes_squared": Row(
        Call("app", COLLECTION, "GetMatches", "((aiia{ss}iaiiasib)uib)",
             (rule(attributes=ATTRIBUTES_SQUARED), 1, 0, True)), INVALID, None),
    "collection_tree_max": Row(
        Call("app", COLLECTION, "GetMatchesFrom", "(o(aiia{ss}iaiiasib)uuib)",
             ("/org/a11y/atspi/accessible/root", rule(), 1, UINT_MAX, INT_MAX, True)), INVALID, NO_ANSWER),
    # Served by the bridge leaking the rule and the names it read, and made by no client library.
    "collection_get_tree": Row(
        Call("app", COLLECTION, "GetTree", "((aiia{ss}iaiiasib)as)", (rule(states=[1, 2]), ["Name"] * 1000)),
        "org.freedesktop.DBus.Error.NotSupported", None),
    # Told that it is a plug embedded in the client, the bridge asks the client for the
    # object's place from then on, waiting without end on the window's thread.
    "socket_embedded": Row(
        Call("field", "org.a11y.atspi.Socket", "Embedded", "(s)", (PLUG_PATH,)),
        "org.freedesktop.DBus.Error.NotSupported", lambda r: r == ()),
    "socket_embedded_then_extents": Row(
        Call("field", COMPONENT, "GetExtents", "(u)", (0,),
             before=(Call("field", "org.a11y.atspi.Socket", "Embedded", "(s)", (PLUG_PATH,)),)),
        lambda r: sane_rect(r[0]), NO_ANSWER),
    # A connection of the client's own, served beside the bus, would be one the program's
    # checks never see: the program hands out none; GTK does.
    "application_bus_address": Row(
        Call("app", APPLICATION, "GetApplicationBusAddress", "()", ()), lambda r: r == ("",),
        lambda r: r[0].startswith("unix:")),
}
FLOOD_CALLS = 20000

if sys.argv[1:] == ["--list"]:  # the rows, and those compared with GTK, for ctest to name
    print(",".join(list(ROWS) + ["flood"]))
    print(",".join(name for name, row in ROWS.items() if row.gtk is not None))
    sys.exit(0)

# GObject's introspection after the table: listing the rows needs none of it.
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402



def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                None, 0, CALL_SECONDS * 1000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def memory_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


class Client:
    """The test's own accessibility client: GDBus on the accessibility bus."""

    def __init__(self):
        self.bus = a11y_bus()
        # Calls to the plug are held, never answered.
        self.held = []
        self.bus.register_object(PLUG_PATH, Gio.DBusNodeInfo.new_for_xml(PLUG_XML).interfaces[0],
                                 lambda *call: self.held.append(call), None, None)

    def call(self, name, path, interface, member, args=None, signature=None):
        return self.bus.call_sync(name, path, interface, member, args,
                                  GLib.VariantType(signature) if signature else None,
                                  Gio.DBusCallFlags.NONE, CALL_SECONDS * 1000, None).unpack()

    def application_of(self, pid):
        """The bus name of the program with this process id, once the registry has it."""
        def lookup():
            children = self.call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                 ACCESSIBLE, "GetChildren")[0]
            for name, _ in children:
                try:
                    found = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
                except GLib.Error:  # gone meanwhile
                    continue
                if found == pid:
                    return name
            return None
        return harness.wait_until(lookup, 30, "process %d on the accessibility bus" % pid)

    def objects(self, name):
        """The application's root, its window and the first text and push button below it."""
        root = "/org/a11y/atspi/accessible/root"
        frame = harness.wait_until(
            lambda: self.call(name, root, ACCESSIBLE, "GetChildAtIndex", GLib.Variant("(i)", (0,)))[0][1]
            != "/org/a11y/atspi/null", 10, "the window on the bus")
        frame = self.call(name, root, ACCESSIBLE, "GetChildAtIndex", GLib.Variant("(i)", (0,)))[0][1]
        found = {"app": root, "frame": frame}
        wanted = {int(Atspi.Role.TEXT): "field", int(Atspi.Role.PUSH_BUTTON): "button"}
        queue = [frame]
        while queue and len(found) < 4:
            path = queue.pop(0)
            for _, child in self.call(name, path, ACCESSIBLE, "GetChildren")[0]:
                role = self.call(name, child, ACCESSIBLE, "GetRole")[0]
                if role in wanted and wanted[role] not in found:
                    found[wanted[role]] = child
                queue.append(child)
        assert len(found) == 4, "no field or button in %r" % found
        return found

    def make(self, name, paths, call):
        """The call's outcome: ("reply", values) or ("error", D-Bus error name)."""
        for first in call.before:
            self.make(name, paths, first)
        try:
            args = GLib.Variant(call.signature, call.args) if call.args else None
            return "reply", self.call(name, paths[call.target], call.interface, call.member, args)
        except GLib.Error as error:
            return "error", Gio.DBusError.get_remote_error(error) or error.message

    def flood(self, name, paths, calls, count):
        """Sends `count` calls at once, taken round `calls`; gives a function that returns
        each one's outcome (as make() gives it) by its place in the round, once all have one."""
        outcomes = {}
        context = GLib.MainContext.default()

        def done(bus, result, i):
            try:
                outcomes[i] = "reply", bus.call_finish(result).unpack()
            except GLib.Error as error:
                outcomes[i] = "error", Gio.DBusError.get_remote_error(error) or error.message
        for i in range(count):
            call = calls[i % len(calls)]
            args = GLib.Variant(call.signature, call.args) if call.args else None
            self.bus.call(name, paths[call.target], call.interface, call.member, args, None,
                          Gio.DBusCallFlags.NONE, FLOOD_SECONDS * 1000, None, done, i)
        deadline = time.monotonic() + FLOOD_SECONDS

        def answers():
            while len(outcomes) < count:
                if time.monotonic() > deadline:
                    raise AssertionError("%d of %d calls answered after %d s" % (len(outcomes), count, FLOOD_SECONDS))
                context.iteration(True)
            return outcomes
        return answers


class Peer(harness.App):
    TITLE = "^" + PEER_TITLE + "$"

    def __init__(self, desktop):
        super().__init__(desktop, ["/usr/bin/python3", os.path.join(HERE, "gtk_peer.py"), PEER_TITLE])


class Hostile(unittest.TestCase):
    """One row against a window on an accessibility bus of the test's own."""

    def setUp(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        self.home = test_a11y.private_home()
        harness.hosts_file_for_service()
        self.desktop = harness.Desktop()
        self.service = harness.Service()
        self.service.script(test_a11y.OK_REPLY)
        self.launcher = test_a11y.Launcher(self.desktop.env, enabled=True, immediately=True)
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.kill()
        self.launcher.stop()
        self.service.stop()
        self.desktop.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, window):
        """The window, found on the bus, its field showing an answer: the hostile calls meet
        a text."""
        self.app = window(self.desktop)
        self.client = Client()
        self.name = self.client.application_of(self.app.process.pid)
        self.paths = self.client.objects(self.name)
        self.done = self.service.finished
        self.press("Tab", "Return")  # from the field, where the focus starts

    def said(self):
        self.app.log.seek(0)
        return self.app.log.read()

    def field_text(self):
        return self.client.call(self.name, self.paths["field"], TEXT, "GetText",
                                GLib.Variant("(ii)", (0, -1)))[0]

    def press(self, *keys):
        """A press by the keyboard, served by the scripted service and shown in the field."""
        self.desktop.key(*keys)
        self.assertTrue(self.service.wait_finished(self.done + 1, timeout=15), "the press was not served")
        self.done += 1
        harness.wait_until(lambda: self.field_text() == ANSWER, 15, lambda: "the field reads %r, not %r"
                           % (self.field_text(), ANSWER))

    def check_serving(self, before_kib):
        """Running, a press answered in the field, idle afterwards, and its memory kept."""
        pid = self.app.process.pid
        self.assertTrue(self.app.alive(), "the window ended: %r" % self.said()[-2000:])
        self.press("Return")  # on the button, where the first press left the focus
        # Idle: a loop left spinning, or calls still being worked through, show here.
        used, began = test_a11y.cpu_seconds(pid), time.monotonic()
        time.sleep(1.0)
        used, took = test_a11y.cpu_seconds(pid) - used, time.monotonic() - began
        self.assertLess(used, 0.05, "%.2f s of processor in %.2f s of idle" % (used, took))
        # A sanitized build's shadow memory and quarantine count as the program's own: the
        # bound holds for the program as shipped.
        grown = memory_kib(pid) - before_kib
        if not getattr(self.app, "sanitized", False):
            self.assertLess(grown, MEMORY_BOUND_KIB, "%d KiB more resident memory" % grown)
        for fault in FAULTS:
            self.assertNotIn(fault, self.said(), "the program reported a fault")

    def expect(self, outcome, expected, what):
        kind, value = outcome
        if callable(expected):
            self.assertEqual(kind, "reply", "%s: %r" % (what, value))
            self.assertTrue(expected(value), "%s: unexpected reply %r" % (what, value))
        else:
            self.assertEqual(outcome, ("error", expected), what)


def program_row(name):
    def test(self):
        self.start(lambda desktop: harness.App(desktop, [APP]))
        before = memory_kib(self.app.process.pid)
        row = ROWS[name]
        self.expect(self.client.make(self.name, self.paths, row.call), row.program, name)
        self.check_serving(before)
    return test


def flood(self):
    self.start(lambda desktop: harness.App(desktop, [APP]))
    before = memory_kib(self.app.process.pid)
    # Every row but the large match rules, over and over, none waiting for the last.
    rows = [(name, row) for name, row in ROWS.items() if len(repr(row.call.args)) < 4096]
    answers = self.client.flood(self.name, self.paths, [row.call for _, row in rows], FLOOD_CALLS)
    # A press while the calls pour in: the window takes one call a turn of its loop, between
    # its own events.
    self.press("Return")
    for i, outcome in answers().items():
        name, row = rows[i % len(rows)]
        self.expect(outcome, row.program, "call %d (%s)" % (i, name))
    self.check_serving(before)


def gtk_row(name):
    def test(self):
        self.start(Peer)
        row = ROWS[name]
        outcome = self.client.make(self.name, self.paths, row.call)
        if isinstance(row.gtk, signal.Signals):
            # GTK dies; the bus tells the caller there is no reply.
            self.assertEqual(outcome, ("error", "org.freedesktop.DBus.Error.NoReply"))
            self.assertEqual(self.app.process.wait(CALL_SECONDS), -row.gtk, self.said()[-2000:])
            if row.gtk == ABORT:
                self.assertIn(b"should not be reached", self.said())
        elif row.gtk == NO_ANSWER:
            self.assertEqual(outcome[0], "error", outcome)
            self.assertIn("Timeout", outcome[1])
            self.assertTrue(self.app.alive())
        else:
            self.expect(outcome, row.gtk, name)
    return test


for row_name, row in ROWS.items():
    setattr(Hostile, "test_" + row_name, program_row(row_name))
    if row.gtk is not None:
        setattr(Hostile, "test_gtk_" + row_name, gtk_row(row_name))
Hostile.test_flood = flood


if __name__ == "__main__":
    APP = harness.take_path("--app")
    gtk = "--gtk" in sys.argv
    if gtk:
        sys.argv.remove("--gtk")
    tests = ["Hostile.test_%s%s" % ("gtk_" if gtk else "", row) for row in sys.argv[1:]]
    unittest.main(argv=[sys.argv[0]] + tests, verbosity=2)
