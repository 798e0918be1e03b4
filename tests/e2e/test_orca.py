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
import json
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

import gi  # noqa: E402

gi.require_version("Atk", "1.0")
gi.require_version("Atspi", "2.0")
from gi.repository import Atk, Atspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
APP = None
CAPTION = test_a11y.CAPTION
PEER_TITLE = "Vendrolix GTK"
ADDRESS = "203.0.113.7"
OK_REPLY = test_a11y.OK_REPLY
FAILURE = "Internet Desconectada"
CREDIT = "Equipe Vendrolix"  # the label below the field and the button
# Orca's event queue in its debug output: an event put in ("Queueing" as Orca 43 puts it in;
# Orca 48 says it as it begins, and can still drop the event, then "Queued" once it is in),
# taken out ("Dequeued", with the event's type, "object:..." or "window:..." for an object
# event), and an object event's handling begun and ended ("vvvvv"/"^^^^^" with "PROCESS
# OBJECT EVENT" on Orca 43, "START PRIORITY-n ..." and "FINISHED ..." on 48). Mouse review's
# pointer events are handled as they come, never queued: their marks are not counted.
QUEUE_LINE = re.compile(r"EVENT MANAGER: (Queueing|Queued|Dequeued)( [a-z-]+:)?|"
                        r"(vvvvv|\^\^\^\^\^) (?:PROCESS|START PRIORITY-\d+|FINISHED PRIORITY-\d+) "
                        r"OBJECT EVENT(?! mouse:)")
PRUNED = re.compile(r"EVENT MANAGER: (\d+) events pruned")
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: ?[\[{].*| voice=\S+)?$")
BRAILLE = re.compile(r"BRAILLE LINE:  '(.*)'$")  # the line the braille display shows

# speech-dispatcher with its dummy output only: no sound device, nothing to synthesise.
SPEECHD_CONF = """\
LogLevel 2
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
"""


def orca_version():
    """(major, minor) of the Orca installed, from its own module that `orca --version` prints
    (Orca 48's --version also reads the session, which starts an accessibility bus on the
    session bus ahead of the stage's own)."""
    from orca import orca_platform
    found = re.match(r"(\d+)\.(\d+)", orca_platform.version)
    if not found:
        raise RuntimeError("Orca's version is %r" % orca_platform.version)
    return int(found.group(1)), int(found.group(2))


# What Orca says differently from one release to the next, as each one's sources write it.
# Debian 12 has Orca 43.1 on AT-SPI and ATK 2.46, Debian 13 Orca 48.1 on 2.56; another Orca
# is taken to speak as the newest of these not newer than it.
ORCA_RELEASES = {
    43: dict(
        # generator.getLocalizedRoleName: AT-SPI's role name looked up in ATK.
        role_names="atk",
        # speakKeyEvent: "%s %s" % (key name, locking state), the state empty.
        key_echo="{} ",
        # The keypad's plus (say all) is echoed like any other key.
        echoes_keypad=True,
        # formatting's suffix of every object ends in a pause, a full stop in speak().
        window_pause=True,
        # The announcer, an object of role notification: 'roleName + labelOrName + pause'.
        announcement="{notification} {text}.",
        # orca.main, as it enters the registry's event loop.
        listening="ORCA: Starting ATSPI registry.",
        # A label's speech in mouse review (formatting's ROLE_LABEL): its text, its role, a pause.
        label_role=True,
        # braille_generator: the object's ancestors before it (enableBrailleContext), and the
        # end-of-line mark after the text of every text object (_generateEol).
        braille_context=True,
        braille_eol=" $l",
        # _enqueue: "Queueing" once it has chosen to keep the event, which it then puts in.
        queued="Queueing",
    ),
    48: dict(
        # AXUtilitiesRole.get_localized_role_name: Atspi.role_get_localized_name.
        role_names="atspi",
        # speak_key_event: f"{key_name} {locking state}".strip().
        key_echo="{}",
        # InputEvent.should_echo: KP_Add is in none of its lists of keys to echo.
        echoes_keypad=False,
        # _generate_frame has no pause, nor has _generate_default_suffix with nothing before.
        window_pause=False,
        # on_announcement (ATK's notification signal): presentMessage(text), as it is.
        announcement="{text}",
        listening="ORCA: Starting Atspi main event loop",
        # speech_generator._generate_label: the role is not spoken, and no pause follows.
        label_role=False,
        # braille_generator: enableBrailleContext is no longer a setting, so no ancestors come
        # before the object; _generate_eol marks the end of editable text only.
        braille_context=False,
        braille_eol="",
        # _enqueue_object_event: "Queueing", then the event's script (which can fail), then
        # "Queued" once the event is in.
        queued="Queued",
    ),
}


# A role's localized name, as Orca looks it up: through ATK's names, or AT-SPI's own.
ROLE_NAMES = {
    "atk": lambda role: Atk.role_get_localized_name(Atk.role_for_name(Atspi.role_get_name(role))),
    "atspi": lambda role: Atspi.role_get_localized_name(role),
}


class Wording:
    """The phrases of the Orca installed, put together as it puts them together."""

    # Orca's names of the keys the cases press (keynames.py); of shift+Tab it echoes the Shift.
    KEY_NAMES = {"Tab": "tab", "Return": "return", "shift+Tab": "left shift", "KP_Add": "plus",
                 "Control_L": "left control", "a": "a"}
    KEYPAD = {"KP_Add"}
    READ_ONLY = "read only"  # Orca's word for the state, the same in both
    READ_ONLY_BRAILLE = "rdonly"  # and its braille

    def __init__(self, version):
        known = [v for v in ORCA_RELEASES if v <= version[0]]
        if not known:
            raise RuntimeError("no wording known for Orca %d.%d" % version)
        self.release = ORCA_RELEASES[max(known)]
        role_name = ROLE_NAMES[self.release["role_names"]]
        self.frame, self.push_button, self.text, self.notification, self.label, self.application = (
            role_name(r) for r in (Atspi.Role.FRAME, Atspi.Role.PUSH_BUTTON, Atspi.Role.TEXT,
                                   Atspi.Role.NOTIFICATION, Atspi.Role.LABEL,
                                   Atspi.Role.APPLICATION))

    @staticmethod
    def pause(text):
        """speak()'s pause: a full stop after a letter or a digit."""
        return text + "." if text and text[-1].isalnum() else text

    def echo(self, key):
        """What Orca says of the key as it goes down; None when it says nothing."""
        if key in self.KEYPAD and not self.release["echoes_keypad"]:
            return None
        return self.release["key_echo"].format(self.KEY_NAMES[key])

    def before(self, said, key):
        """What is in `said` before the echo of `key`; all of it when there is no echo."""
        echo = self.echo(key)
        return said[:said.index(echo)] if echo in said else said

    def window(self, title):
        phrase = "%s %s" % (title, self.frame)
        return self.pause(phrase) if self.release["window_pause"] else phrase

    def button(self, name):
        return self.pause("%s %s" % (name, self.push_button))

    def read_only_text(self, name=None):
        return self.pause(" ".join(filter(None, [name, self.READ_ONLY, self.text])))

    def announcement(self, text):
        return self.release["announcement"].format(notification=self.notification, text=text)

    def label_text(self, text):
        """A label's speech where Orca presents it as an object (mouse review)."""
        return self.pause("%s %s" % (text, self.label)) if self.release["label_role"] else text

    # Braille: an object's region as Orca's braille generator makes it; a text object's is its
    # name, a space and its text.
    def text_region(self, name, text):
        return (name + " " if name else "") + text + self.release["braille_eol"]

    def braille(self, program, title, region=None):
        """The line of the window `title` of `program` (the application's name), or of the
        object in it whose region is given; Orca 43 puts each ancestor before it."""
        line = ["%s %s" % (title, self.frame)] + ([region] if region is not None else [])
        if not self.release["braille_context"]:
            return line[-1]
        return " ".join(["%s %s" % (program, self.application)] + line)


WORDING = Wording(orca_version())
BUTTON = WORDING.button("Vendrolix")


class DebugReader:
    """Orca's debug output, line by line as Orca writes it, through a pseudo-terminal."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no echo, no line-end translation
        self.path = os.ttyname(self.slave)
        self.lines = []  # (time read, line)
        # Orca's event queue: events queued, taken out (object events among them), and object
        # events begun and ended.
        self.queue = dict.fromkeys(
            ["Queueing", "Queued", "Dequeued", "object", "vvvvv", "^^^^^"], 0)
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
                    for word, object_type, mark in QUEUE_LINE.findall(line):
                        self.queue[word or mark] += 1
                        if word == "Dequeued" and object_type:
                            self.queue["object"] += 1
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

    def __init__(self, env, home, settings=None):
        prefs = os.path.join(home, "orca")
        os.makedirs(prefs, exist_ok=True)
        if settings:
            # Orca's own settings file, as its preferences dialog writes it: what is not
            # there is Orca's default.
            with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
                json.dump({"general": settings, "pronunciations": {}, "keybindings": {},
                           "profiles": {"default": {"profile": ["Default", "default"]}}}, f)
        speechd = os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(speechd, exist_ok=True)
        with open(os.path.join(speechd, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        self.debug = DebugReader()
        # Not --replace, which has nothing to replace in the stage's own PID namespace: with it
        # /usr/bin/orca sets an alarm for two seconds later, whose handler writes to the debug
        # output; when that comes while Orca is writing there itself, the event Orca is handling
        # ends in an error ("reentrant call"), and what it would have said is never said.
        self.process = subprocess.Popen(
            ["orca", "--user-prefs", prefs, "--debug-file", self.debug.path],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        # Orca greets, speaks where the focus is, if anywhere, and then, last of all before
        # its event loop, Orca 48 begins to listen to the programs' events (Orca 43 listens
        # before it greets): a key pressed before then moves a focus it does not follow.
        listening = WORDING.release["listening"]
        self.wait_line(lambda line: listening in line, "enter its event loop", start=0, timeout=60)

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

    def braille_since(self, mark, end=None):
        return [BRAILLE.search(line).group(1) for _, line in self.lines_since(mark, True, end)
                if BRAILLE.search(line)]

    def wait_speech(self, match, what, start, timeout=10):
        """(index, time read, text) of the first debug line from `start` on that is speech
        match() takes; fails with what was spoken meanwhile."""
        def spoken(line):
            found = SPEECH.search(line)
            return found.group(1) if found and match(found.group(1)) else None
        return self.wait_line(spoken, "speak " + what, start, timeout)

    def wait_line(self, match, what, start, timeout=10):
        """(index, time read, value) of the first debug line from `start` on for which match()
        gives a true value; fails with what was spoken meanwhile."""
        deadline = time.monotonic() + timeout
        with self.debug.cond:
            while True:
                for i in range(start, len(self.debug.lines)):
                    when, line = self.debug.lines[i]
                    value = match(line)
                    if value:
                        return i, when, value
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    break
                self.debug.cond.wait(left)
        raise AssertionError("Orca did not %s within %.0f s (Orca %s); it said %r" % (
            what, timeout, "running" if self.process.poll() is None else "ended",
            self.speech_since(start)))

    def wait_idle(self, timeout=10):
        """Waits until Orca has handled every event it has queued: a program that ends before
        makes Orca speak of what it can no longer read, in the next case's time."""
        queued = WORDING.release["queued"]

        def idle():
            # Every event in the queue taken out, and every object event taken out handled to
            # its end: its start is written after it is taken out, in a line of its own.
            with self.debug.cond:
                q = self.debug.queue
                return q[queued] == q["Dequeued"] and q["object"] == q["vvvvv"] == q["^^^^^"]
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

    def __init__(self, orca=True, settings=None):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        self.home = test_a11y.private_home()
        harness.hosts_file_for_service()
        self.service = harness.Service()
        self.desktop = harness.Desktop()
        self.launcher = self.orca = None
        self.settings = settings
        try:
            self.launcher = test_a11y.Launcher(self.desktop.env, enabled=True, immediately=True)
            if orca:
                self.start_orca()
        except BaseException:
            self.stop()
            raise

    def start_orca(self):
        self.orca = Orca(self.desktop.env, self.home, self.settings)

    def stop_orca(self):
        if self.orca:
            self.orca.stop()
            self.orca = None

    def start_app(self, path=None):
        return harness.App(self.desktop, [path or APP])

    def start_peer(self):
        return Peer(self.desktop)

    def stop(self):
        self.stop_orca()
        if self.launcher:
            self.launcher.stop()
        self.desktop.stop()
        self.service.stop()
        shutil.rmtree(self.home, ignore_errors=True)


class Peer(harness.App):
    TITLE = "^" + PEER_TITLE + "$"

    def __init__(self, desktop):
        super().__init__(desktop, ["/usr/bin/python3", os.path.join(HERE, "gtk_peer.py"), PEER_TITLE])



class Steps:
    """A program's window, one per case, beside an Orca of the case's own; subclasses say which
    program and what Orca should say. A step's speech is what Orca says from its first key to
    the speech that ends it; what must not be said is looked for up to a later step's speech,
    which Orca queues behind it.

    One Orca per case, as a user who starts one program after another keeps one Orca: Orca 48
    remembers the objects it found dead by their address (hash() of the accessible) and
    forgets them only every 60 s, or on a children-changed event from the active program.
    After a case's program ends, the next window's objects can come at those addresses; Orca
    then takes the live window for dead and ignores its events, its focus included ("Ignoring
    defunct object"), and after Tab says only "tab". The more windows have ended in one Orca,
    the likelier; with eleven cases, every run."""

    NAME = None  # the field's spoken name and role
    FIELD_WITH_ADDRESS = None  # what the field says when Shift+Tab brings the focus back
    ORCA_SETTINGS = None  # Orca's own where they are not its defaults

    @classmethod
    def setUpClass(cls):
        cls.stage = Stage(orca=False, settings=cls.ORCA_SETTINGS)

    @classmethod
    def tearDownClass(cls):
        cls.stage.stop()

    def setUp(self):
        self.stage.service.script(OK_REPLY)
        self.done = self.stage.service.finished
        self.shown = ""  # the field's text
        self.stage.start_orca()
        self.addCleanup(self.stage.stop_orca)  # after the window has closed
        self.orca = self.stage.orca
        self.desktop = self.stage.desktop
        self.mark = self.heard = self.orca.mark()  # heard: where a lookup's outcome is looked for
        self.program = self.start()
        self.addCleanup(self.finish)
        # A user hears where a window starts before the first key. A key pressed sooner
        # races Orca's own start of the window, in GTK's window as in this program's: Orca
        # 48 then makes the key's object its focus without a word, and Orca 43, when the
        # window's activation reaches it after the key, names the window again.
        self.at_start = self.wait_start()

    def wait_start(self):
        return self.wait_said(self.is_field, "the focused field at the start")

    def finish(self):
        try:
            self.orca.wait_idle()
        finally:
            self.program.kill()  # a window left open would take the next case's keys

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

    def wait_lookup(self, outcome):
        """Waits for the lookup to end and then for Orca to have taken in what the window made
        of its `outcome`: the field's new text, and the announcement where the program makes
        one. Orca speaks a key as it comes in, ahead of the events it has queued: a key sent
        sooner is spoken before what the press changed."""
        self.assertTrue(self.stage.service.wait_finished(self.done + 1), "no lookup ended")
        self.done += 1
        if outcome != self.shown:
            inserted = re.compile(r"EVENT MANAGER: Dequeued object:text-changed:insert\b"
                                  r".*[(,] ?%s\)" % re.escape(outcome))
            self.heard = self.orca.wait_line(inserted.search, "take in the text " + outcome,
                                             self.heard)[0] + 1
            self.shown = outcome
        if self.ANNOUNCES:
            announced = WORDING.announcement(outcome)
            self.heard = self.orca.wait_speech(lambda s: s == announced, "announce " + outcome,
                                               self.heard)[0] + 1
        self.orca.wait_idle()

    def to_the_button(self):
        return self.key("Tab", BUTTON, "the button after Tab")

    def control(self, role):
        """The program's first accessible object of `role`, as AT-SPI gives it."""
        desktop = Atspi.get_desktop(0)
        objects = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
        objects = [a for a in objects if a and a.get_process_id() == self.program.process.pid]
        while objects:
            found = objects.pop(0)
            if found.get_role() == role:
                return found
            objects += [found.get_child_at_index(i) for i in range(found.get_child_count())]
        raise AssertionError("no object of role %s in the window" % Atspi.role_get_name(role))

    def is_field(self, said):
        return said.endswith(WORDING.read_only_text())


class Speaking(Steps):
    """One case per step a user takes, for a program."""

    def press_then_back(self, reply, outcome=ADDRESS):
        """Presses the button from the field with the service answering `reply` (the window
        shows `outcome`), then goes back to the field; what Orca said from the press to the
        field's name."""
        self.to_the_button()
        self.stage.service.script(reply)
        self.desktop.key("Return")
        self.wait_lookup(outcome)
        return self.key("shift+Tab", self.is_field, "the field after Shift+Tab")

    def announced(self, *texts):
        """What Orca says of the results announced, one after another, by this program."""
        return [WORDING.announcement(text) for text in texts] if self.ANNOUNCES else []

    def test_start_names_the_window_then_the_field(self):
        said = self.at_start
        self.assertEqual(said, [WORDING.window(self.TITLE), self.NAME])
        # Once: what comes next is the next key's.
        self.assertEqual(self.to_the_button(), [WORDING.echo("Tab"), BUTTON])

    def test_tab_names_the_button(self):
        said = self.to_the_button()
        self.assertEqual(said[-2:], [WORDING.echo("Tab"), BUTTON])

    def test_enter_on_the_button_speaks_the_address_once_focus_stays(self):
        said = self.press_then_back(OK_REPLY)
        # (from the press to the focus back in the field)
        between = WORDING.before(said, "shift+Tab")
        self.assertEqual(between, [WORDING.echo("Return")] + self.announced(ADDRESS), said)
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
        self.assertEqual(said, [e for e in [WORDING.echo("KP_Add"), ADDRESS] if e], said)

    def test_a_failing_lookup_on_the_button_says_the_failure_alone(self):
        self.press_then_back(OK_REPLY)
        self.wait_said(lambda s: ADDRESS in s, "the address in the field")
        self.to_the_button()
        self.stage.service.script(None)
        self.desktop.key("Return")
        self.wait_lookup(FAILURE)
        said = self.key("shift+Tab", self.is_field, "the field after Shift+Tab")
        between = WORDING.before(said, "shift+Tab")
        self.assertEqual(between, [WORDING.echo("Return")] + self.announced(FAILURE), said)

    def test_a_second_press_with_the_same_outcome_says_it_again(self):
        self.to_the_button()
        for _ in range(2):
            self.desktop.key("Return")
            self.wait_lookup(ADDRESS)
        said = self.key("shift+Tab", self.is_field, "the field after Shift+Tab")
        between = WORDING.before(said, "shift+Tab")
        # Orca may echo the second key before it speaks the first result.
        echoes = [s for s in between if s == WORDING.echo("Return")]
        self.assertEqual(echoes, [WORDING.echo("Return")] * 2, said)
        self.assertEqual([s for s in between if s not in echoes], self.announced(ADDRESS, ADDRESS), said)

    def test_presses_from_the_field_by_the_buttons_action_each_say_the_outcome(self):
        # The focus stays on the field, as when the screen reader's action presses the button:
        # a new outcome, the same again, another, the same again. GTK 3 sets a new text into
        # its entry with the focus on it, and Orca says nothing of it; the same text GTK does
        # not set at all. The program announces each outcome once (the forms layer's rule),
        # so that whoever pressed hears an answer.
        presses = [(OK_REPLY, ADDRESS), (OK_REPLY, ADDRESS), (None, FAILURE), (None, FAILURE)]
        button = self.control(Atspi.Role.PUSH_BUTTON)
        for reply, outcome in presses:
            self.stage.service.script(reply)
            self.assertTrue(button.get_action_iface().do_action(0), "the button's action")
            self.wait_lookup(outcome)
        # What Orca did not say shows only once it has said something later: the next key's.
        said = self.key("Tab", BUTTON, "the button after Tab")
        self.assertEqual(said, self.announced(*[o for _, o in presses])
                         + [WORDING.echo("Tab"), BUTTON])

    def test_ctrl_a_echoes_the_control_then_the_letter(self):
        said = self.key("ctrl+a", WORDING.echo("a"), "the letter of Ctrl+A")
        self.assertEqual(said, [WORDING.echo("Control_L"), WORDING.echo("a")])

    def test_where_am_i_on_the_button_names_it_alone(self):
        self.to_the_button()
        said = self.key("KP_Enter", BUTTON, "the button, asked where am I")
        self.assertEqual(said, [BUTTON])
        # A key binding would follow, as the button's shortcut.
        said = self.key("shift+Tab", self.is_field, "the field after Shift+Tab")
        self.assertEqual(WORDING.before(said, "shift+Tab"), [], said)

    def test_flat_review_reads_the_credit_on_the_next_line(self):
        said = self.key("KP_Prior", lambda s: CREDIT in s, "the next line in flat review")
        self.assertEqual(said, [CREDIT])
        # Shown after it is spoken: flat_review's line, its words and then its end-of-line
        # region, "$l" in Orca 43 as in 48.
        braille = lambda line: BRAILLE.search(line) and BRAILLE.search(line).group(1)  # noqa: E731
        _, _, shown = self.orca.wait_line(braille, "braille the line", self.mark)
        self.assertEqual(shown, CREDIT + " $l")


class UnderThePointer(Steps):
    """Orca's mouse review: the pointer comes from outside the window to rest on each control
    in turn (where the control says it is); Orca speaks the window's title as the pointer
    enters, then the control, and brailles each. The pointer waits outside every window until
    then: one that opens under it is read as if pointed at. One window for all: Orca 48's
    mouse review finds a window that opens after another one has closed only once the
    windows' stacking order changes again."""

    ORCA_SETTINGS = {"enableMouseReview": True}
    PROGRAM = None  # the application, by the name Orca's braille gives it
    FIELD_NAME = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.park_pointer()

    @classmethod
    def park_pointer(cls):
        width, height = cls.stage.desktop.run("xdotool", "getdisplaygeometry").split()
        cls.stage.desktop.run("xdotool", "mousemove", str(int(width) - 1), str(int(height) - 1))

    def setUp(self):
        super().setUp()
        self.addCleanup(self.park_pointer)  # before the window closes

    def point_at(self, role, said, what):
        """Rests the pointer on the middle of the window's control of `role`, and waits for
        Orca to say `said`; what it said since, and the braille lines it showed, each once."""
        box = self.control(role).get_extents(Atspi.CoordType.SCREEN)
        start = self.mark
        self.desktop.run("xdotool", "mousemove", str(box.x + box.width // 2),
                         str(box.y + box.height // 2))
        spoken = self.wait_said(lambda s: s == said, what)
        shown = self.orca.braille_since(start, self.mark)
        return spoken, [line for i, line in enumerate(shown) if i == 0 or line != shown[i - 1]]

    def test_each_control_under_the_pointer(self):
        # (control, what Orca says of it, its region in braille)
        controls = [
            (Atspi.Role.LABEL, WORDING.label_text(CREDIT), WORDING.text_region(CREDIT, CREDIT)),
            (Atspi.Role.PUSH_BUTTON, BUTTON, "Vendrolix " + WORDING.push_button),
            (Atspi.Role.TEXT, self.NAME,
             WORDING.text_region(self.FIELD_NAME, "") + " " + WORDING.READ_ONLY_BRAILLE),
        ]
        window = [(self.TITLE, WORDING.braille(self.PROGRAM, self.TITLE))]  # as the pointer enters
        for role, said, region in controls:
            spoken, shown = self.point_at(role, said, Atspi.role_get_name(role))
            self.assertEqual(spoken, [s for s, _ in window] + [said])
            self.assertEqual(shown, [b for _, b in window] +
                             [WORDING.braille(self.PROGRAM, self.TITLE, region)])
            window = []


class Program(Speaking, unittest.TestCase):
    """The shipped program."""

    TITLE = CAPTION
    FIELD_NAME = "Endereço IP público"
    NAME = WORDING.read_only_text(FIELD_NAME)
    # The window selects the field's text when the keyboard brings the focus in, for copying.
    FIELD_WITH_ADDRESS = WORDING.pause(ADDRESS + " selected")
    # Through ATK's notification signal where it has one (2.50 and later), else an object of
    # role notification that starts showing.
    ANNOUNCES = True

    def start(self):
        return self.stage.start_app()


class Gtk(Speaking, unittest.TestCase):
    """The GTK 3 window, the yardstick: whatever Orca says there, it must say for the
    program (with the program's own name for the field)."""

    TITLE = PEER_TITLE
    FIELD_NAME = ""
    NAME = WORDING.read_only_text()
    FIELD_WITH_ADDRESS = WORDING.pause(ADDRESS)
    ANNOUNCES = False

    def start(self):
        return self.stage.start_peer()


class ProgramUnderThePointer(UnderThePointer, unittest.TestCase):
    """The shipped program under the pointer."""

    TITLE, FIELD_NAME, NAME = Program.TITLE, Program.FIELD_NAME, Program.NAME
    PROGRAM = "vendrolix"
    start = Program.start


class GtkUnderThePointer(UnderThePointer, unittest.TestCase):
    """The GTK 3 window under the pointer, the yardstick."""

    TITLE, FIELD_NAME, NAME = Gtk.TITLE, Gtk.FIELD_NAME, Gtk.NAME
    PROGRAM = "gtk_peer.py"
    start = Gtk.start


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
                end, _, _ = stage.orca.wait_speech(lambda s: s == BUTTON, "the button", i + 1)
                self.assertEqual(stage.orca.speech_since(0, end + 1)[1:],
                                 [WORDING.window(title), name, WORDING.echo("Tab"), BUTTON])
                stage.orca.wait_idle()
                running.kill()
            finally:
                stage.stop()


if __name__ == "__main__":
    APP = harness.take_path("--app")
    unittest.main(verbosity=2)
