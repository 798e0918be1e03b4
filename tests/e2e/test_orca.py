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
            with self.cond:
                self.lines += [(now, line.decode("utf-8", "replace")) for line in complete]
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

    def lines_since(self, mark, all_lines=False):
        with self.debug.cond:
            lines = self.debug.lines[mark:]
        if all_lines:
            return lines
        return [(when, SPEECH.search(line).group(1)) for when, line in lines if SPEECH.search(line)]

    def speech_since(self, mark):
        return [text for _, text in self.lines_since(mark)]

    def wait_speech(self, match, what, start, timeout=10):
        """(time read, text) of the first speech line from `start` on that match() takes;
        fails with what was spoken meanwhile."""
        deadline = time.monotonic() + timeout
        with self.debug.cond:
            while True:
                for when, line in self.debug.lines[start:]:
                    found = SPEECH.search(line)
                    if found and match(found.group(1)):
                        return when, found.group(1)
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    break
                self.debug.cond.wait(left)
        raise AssertionError("Orca did not speak %s within %.0f s (Orca %s); it said %r" % (
            what, timeout, "running" if self.process.poll() is None else "ended",
            self.speech_since(start)))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.debug.close()


class Stage:
    """The private desktop with Orca running in it and the scripted service."""

    def __init__(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        self.home = test_a11y.private_home()
        harness.hosts_file_for_service()
        self.service = harness.Service()
        self.desktop = harness.Desktop()
        self.launcher = self.orca = None
        try:
            self.launcher = test_a11y.Launcher(self.desktop.env, enabled=True, immediately=True)
            self.orca = Orca(self.desktop.env, self.home)
        except BaseException:
            self.stop()
            raise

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


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--app" in args:
        i = args.index("--app")
        APP = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
