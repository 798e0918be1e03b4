"""What a blind user hears: Orca itself (Debian's orca, speaking through speech-dispatcher's
dummy output) beside the shipped program, and beside a GTK 3 window with the same
controls, in a private desktop (Xvfb, openbox, a session bus, at-spi2-core's launcher
with accessibility on) with the scripted IP-echo service answering.

Orca's speech is read from its debug output ("SPEECH OUTPUT: '...'" lines) through a
pseudo-terminal, where Python writes line by line (to a plain file it writes in 8 KiB
blocks, long after the speech).

Run inside tests/netns_run.sh and dbus-run-session:
  dbus-run-session -- /usr/bin/python3 test_orca.py --app PATH [SUITE]
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_a11y  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
APP = None
CAPTION = test_a11y.CAPTION
PEER_TITLE = "Vendrolix GTK"
ADDRESS = "203.0.113.7"
OK_REPLY = test_a11y.OK_REPLY
QUEUE_WORDS = re.compile(r"EVENT MANAGER: (?:Queueing|Dequeued)|(?:vvvvv|\^\^\^\^\^) PROCESS OBJECT EVENT")
PRUNED = re.compile(r"EVENT MANAGER: (\d+) events pruned")
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: ?[\[{].*| voice=\S+)?$")

# speech-dispatcher with its dummy output only: no sound device, nothing to synthesise.
SPEECHD_CONF = """\
LogLevel 2
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
"""


class DebugReader:
    """Orca's debug output, line by line as Orca writes it, through a pseudo-terminal."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no echo, no line-end translation
        self.path = os.ttyname(self.slave)
        self.lines = []  # (time read, line)
        # Orca's event queue: events queued, taken out, and object events begun and ended.
        self.queue = {"Queueing": 0, "Dequeued": 0, "vvvvv": 0, "^^^^^": 0}
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                return
            now = time.monotonic()
            pending += chunk
            *complete, pending = pending.split(b"\n")
            lines = [(now, line.decode("utf-8", "replace")) for line in complete]
            with self.cond:
                for _, line in lines:
                    for word in QUEUE_WORDS.findall(line):
                        self.queue[word.split()[-1] if word.startswith("EVENT") else word[:5]] += 1
                    pruned = PRUNED.search(line)  # dropped from the queue during a flood
                    if pruned:
                        self.queue["Dequeued"] += int(pruned.group(1))
                self.lines += lines
                self.cond.notify_all()

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class Orca:
    """Orca with its own settings, its debug output read as it is written."""

    def __init__(self, env, home):
        prefs = os.path.join(home, "orca")
        os.makedirs(prefs, exist_ok=True)
        speechd = os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(speechd, exist_ok=True)
        with open(os.path.join(speechd, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        self.debug = DebugReader()
        self.process = subprocess.Popen(
            ["orca", "--replace", "--user-prefs", prefs, "--debug-file", self.debug.path],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        # Orca greets once it listens to the desktop's events and keys.
        self.wait_speech(lambda s: s, "Orca's greeting", start=0, timeout=60)

    def mark(self):
        with self.debug.cond:
            return len(self.debug.lines)

    def lines_since(self, mark, all_lines=False, end=None):
        with self.debug.cond:
            lines = self.debug.lines[mark:end]
        if all_lines:
            return lines
        return [(when, SPEECH.search(line).group(1)) for when, line in lines if SPEECH.search(line)]

    def speech_since(self, mark, end=None):
        return [text for _, text in self.lines_since(mark, end=end)]

    def wait_speech(self, match, what, start, timeout=10):
        """(index, time read, text) of the first debug line from `start` on that is speech
        match() takes; fails with what was spoken meanwhile."""
        deadline = time.monotonic() + timeout
        with self.debug.cond:
            while True:
                for i in range(start, len(self.debug.lines)):
                    when, line = self.debug.lines[i]
                    found = SPEECH.search(line)
                    if found and match(found.group(1)):
                        return i, when, found.group(1)
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    break
                self.debug.cond.wait(left)
        raise AssertionError("Orca did not speak %s within %.0f s (Orca %s); it said %r" % (
            what, timeout, "running" if self.process.poll() is None else "ended",
            self.speech_since(start)))

    def wait_idle(self, timeout=10):
        """Waits until Orca has handled every event it has queued: a program that ends before
        makes Orca speak of what it can no longer read, in the next case's time."""
        def idle():
            with self.debug.cond:
                q = self.debug.queue
                return q["Queueing"] == q["Dequeued"] and q["vvvvv"] == q["^^^^^"]
        harness.wait_until(idle, timeout, lambda: "Orca did not finish its events: %r" % self.debug.queue)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.debug.close()


class Stage:
    """The private desktop with Orca running in it (or started later) and the scripted
    service."""

    def __init__(self, orca=True):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        self.home = test_a11y.private_home()
        harness.hosts_file_for_service()
        self.service = harness.Service()
        self.desktop = harness.Desktop()
        self.launcher = self.orca = None
        try:
            self.launcher = test_a11y.Launcher(self.desktop.env, enabled=True, immediately=True)
            if orca:
                self.start_orca()
        except BaseException:
            self.stop()
            raise

    def start_orca(self):
        self.orca = Orca(self.desktop.env, self.home)

    def start_app(self, path=None):
        return harness.App(self.desktop, [path or APP])

    def start_peer(self):
        return Peer(self.desktop)

    def stop(self):
        for part in (self.orca, self.launcher):
            if part:
                part.stop()
        self.desktop.stop()
        self.service.stop()
        shutil.rmtree(self.home, ignore_errors=True)


class Peer(harness.App):
    TITLE = "^" + PEER_TITLE + "$"

    def __init__(self, desktop):
        super().__init__(desktop, ["/usr/bin/python3", os.path.join(HERE, "gtk_peer.py"), PEER_TITLE])



class Speaking:
    """One case per step a user takes, for a program; subclasses say which program and what
    Orca should say. A step's speech is what Orca says from its first key to the speech that
    ends it; what must not be said is looked for up to a later step's speech, which Orca
    queues behind it."""

    NAME = None  # the field's spoken name and role
    FIELD_WITH_ADDRESS = None  # what the field says when Shift+Tab brings the focus back

    @classmethod
    def setUpClass(cls):
        cls.stage = Stage()

    @classmethod
    def tearDownClass(cls):
        cls.stage.stop()

    def setUp(self):
        self.stage.service.script(OK_REPLY)
        self.done = self.stage.service.finished
        self.orca = self.stage.orca
        self.desktop = self.stage.desktop
        self.mark = self.orca.mark()
        self.program = self.start()
        self.addCleanup(self.finish)

    def finish(self):
        self.orca.wait_idle()
        self.program.kill()

    def wait_said(self, match, what, timeout=10):
        i, _, _ = self.orca.wait_speech(match, what, self.mark, timeout)
        said = self.orca.speech_since(self.mark, i + 1)
        self.mark = i + 1  # the next step starts after the line just found
        return said

    def key(self, key, said, what):
        """Sends a key and waits for `said` (a text, or a test of one); returns all that was
        spoken from the key to it."""
        self.desktop.key(key)
        match = said if callable(said) else (lambda s: s == said)
        return self.wait_said(match, what)

    def wait_lookup(self):
        self.assertTrue(self.stage.service.wait_finished(self.done + 1), "no lookup ended")
        self.done += 1

    def to_the_button(self):
        self.key("Tab", "Vendrolix push button.", "the button after Tab")

    def press_then_back(self, reply):
        """Presses the button from the field with the service answering `reply`, then goes
        back to the field; what Orca said from the press to the field's name."""
        self.to_the_button()
        self.stage.service.script(reply)
        self.desktop.key("Return")
        self.wait_lookup()
        return self.key("shift+Tab", self.is_field, "the field after Shift+Tab")

    def is_field(self, said):
        return said.endswith("read only text.")

    def test_start_names_the_window_then_the_field(self):
        said = self.wait_said(self.is_field, "the focused field at the start")
        self.assertEqual(said, [self.TITLE + " frame.", self.NAME])
        # Once: what comes next is the next key's.
        said = self.key("Tab", "Vendrolix push button.", "the button after Tab")
        self.assertEqual(said, ["tab ", "Vendrolix push button."])

    def test_tab_names_the_button(self):
        said = self.key("Tab", "Vendrolix push button.", "the button after Tab")
        self.assertEqual(said[-2:], ["tab ", "Vendrolix push button."])

    def test_enter_on_the_button_speaks_the_address_once_focus_stays(self):
        said = self.press_then_back(OK_REPLY)
        # (from the press to the focus back in the field)
        between = said[:said.index("left shift ")] if "left shift " in said else said
        self.assertEqual(between[0], "return ", said)
        self.assertEqual(len(between[1:]), 1 if self.ANNOUNCES else 0, said)
        self.assertTrue(all(ADDRESS in s for s in between[1:]), said)
        self.assertEqual(said[-1], self.NAME, said)

    def test_shift_tab_back_reads_the_field_with_its_address(self):
        self.press_then_back(OK_REPLY)
        said = self.wait_said(lambda s: ADDRESS in s, "the address in the field")
        self.assertEqual(said[-1], self.FIELD_WITH_ADDRESS, said)

    def test_flat_review_reads_the_line_of_the_field_and_the_button(self):
        self.press_then_back(OK_REPLY)
        self.wait_said(lambda s: ADDRESS in s, "the address in the field")
        said = self.key("KP_Up", lambda s: "Vendrolix" in s, "the current line in flat review")
        self.assertEqual(said[-1], ADDRESS + " Vendrolix", said)

    def test_say_all_on_the_field_reads_the_address(self):
        self.press_then_back(OK_REPLY)
        self.wait_said(lambda s: ADDRESS in s, "the address in the field")
        said = self.key("KP_Add", lambda s: s.startswith(ADDRESS), "the address read by say all")
        self.assertEqual(said, ["plus ", ADDRESS], said)

    def test_a_failing_lookup_on_the_button_says_the_failure_alone(self):
        self.press_then_back(OK_REPLY)
        self.wait_said(lambda s: ADDRESS in s, "the address in the field")
        self.to_the_button()
        self.stage.service.script(None)
        self.desktop.key("Return")
        self.wait_lookup()
        said = self.key("shift+Tab", self.is_field, "the field after Shift+Tab")
        between = said[:said.index("left shift ")]
        self.assertEqual(between[0], "return ", said)
        self.assertEqual(len(between[1:]), 1 if self.ANNOUNCES else 0, said)
        self.assertTrue(all("Internet Desconectada" in s for s in between[1:]), said)

    def test_a_second_press_with_the_same_outcome_says_it_again(self):
        self.to_the_button()
        for _ in range(2):
            self.desktop.key("Return")
            self.wait_lookup()
        said = self.key("shift+Tab", self.is_field, "the field after Shift+Tab")
        between = said[:said.index("left shift ")]
        self.assertEqual([s for s in between if s.startswith("return")], ["return ", "return "], said)
        self.assertEqual(len([s for s in between if ADDRESS in s]), 2 if self.ANNOUNCES else 0, said)


class Program(Speaking, unittest.TestCase):
    """The shipped program."""

    TITLE = CAPTION
    NAME = "Endereço IP público read only text."
    # The window selects the field's text when the keyboard brings the focus in, for copying.
    FIELD_WITH_ADDRESS = ADDRESS + " selected."
    # Through ATK's notification signal where it has one (2.50 and later), else an object of
    # role notification that starts showing, which Orca 43 speaks as "notification ...".
    ANNOUNCES = True

    def start(self):
        return self.stage.start_app()


class Gtk(Speaking, unittest.TestCase):
    """The GTK 3 window, the yardstick: whatever Orca says there, it must say for the
    program (with the program's own name for the field)."""

    TITLE = PEER_TITLE
    NAME = "read only text."
    FIELD_WITH_ADDRESS = ADDRESS + "."
    ANNOUNCES = False

    def start(self):
        return self.stage.start_peer()


class StartedLater(unittest.TestCase):
    """Orca started while the programs run: it names each window and its focused field as it
    starts, once, as Orca does for GTK."""

    def test_orca_names_the_focused_window_as_it_starts(self):
        for program, title, name in [(Stage.start_app, CAPTION, Program.NAME),
                                     (Stage.start_peer, PEER_TITLE, Gtk.NAME)]:
            stage = Stage(orca=False)
            try:
                running = program(stage)
                self.addCleanup(running.kill)
                stage.start_orca()
                i, _, _ = stage.orca.wait_speech(lambda s: s == name, "the field", 0)
                stage.desktop.key("Tab")
                end, _, _ = stage.orca.wait_speech(lambda s: s == "Vendrolix push button.",
                                                   "the button", i + 1)
                self.assertEqual(stage.orca.speech_since(0, end + 1)[1:],
                                 [title + " frame.", name, "tab ", "Vendrolix push button."])
                stage.orca.wait_idle()
                running.kill()
            finally:
                stage.stop()


if __name__ == "__main__":
    APP, args = test_a11y.app_argument(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
