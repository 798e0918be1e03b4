"""The program writes nothing anywhere: the shipped binary under strace over a start,
presses, Tab and the arrow keys, a drag in the field, a right-click on it (its context
menu, when it has one, closed with Escape) and a close, as root and as an ordinary user
with a home of its own. Any open for writing, creat, mkdir, chmod, chown, rename, link or
unlink outside /proc fails it, whether the call succeeded or not; fontconfig's shared
cache is the one exception (fontconfig writes it when the system's cache is stale).

Run inside tests/netns_run.sh: python3 test_no_writes.py --app PATH [unittest args]
"""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_window  # noqa: E402

CALL = re.compile(r"^(\d+)\s+(?:<\.\.\. )?(\w+)\((.*)")
NOBODY = 65534


def fontconfig_cache(path):
    return re.search(r"(^|/)(\.cache|cache)/fontconfig(/|$)|/\.fontconfig(/|$)", path) is not None


def writes_in(log, app):
    """The calls in an `strace -f` log, from the program's own execve on, that change the
    file system: (pid, line) pairs; and whether the program started at all."""
    started, found = set(), []
    with open(log) as f:
        for line in f:
            m = CALL.match(line)
            if not m:
                continue
            pid, name, rest = m.groups()
            if pid not in started:
                # A new process or thread of the program's traces from its start.
                if name == "execve" and app in rest and "= 0" in rest:
                    started.add(pid)
                elif name in ("clone", "clone3", "fork", "vfork") or not started:
                    continue
                else:
                    started.add(pid)
            paths = harness.file_system_change(name, rest)
            if paths is None or (paths and all(fontconfig_cache(p) for p in paths)):
                continue
            found.append((pid, line.strip()))
    return found, bool(started)


class Writes:
    uid = None  # None: root

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.chmod("/etc/hosts", 0o644)  # the test's own hosts file, readable by every user

    def start(self, launch=(), **env):
        self.log = os.path.join(tempfile.mkdtemp(prefix="strace."), "log")
        command = [test_window.APP]
        run_env = dict(self.desktop.env)
        if self.uid is not None:
            home = tempfile.mkdtemp(prefix="home.")
            runtime = os.path.join(home, "runtime")
            os.mkdir(runtime, 0o700)
            for d in (home, runtime):
                os.chown(d, self.uid, self.uid)
            run_env.update(HOME=home, XDG_RUNTIME_DIR=runtime, USER="nobody", LOGNAME="nobody")
            command = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid,
                       "--clear-groups", "--"] + command
        # strace writes its log itself, outside the traced processes.
        command = ["strace", "-f", "-qq", "-s", "256", "-o", self.log,
                   "-e", "trace=%file,fchmod,fchown,ftruncate,fallocate,fsetxattr,clone,clone3,fork,vfork"] + command
        return harness.App(self.desktop, command, run_env)

    def test_nothing_is_written(self):
        self.press_button()
        self.wait_lookups()
        # From the button: into the field, the arrows there, back to the button, press;
        # an arrow on the button to the field, Tab back, press.
        self.desktop.key("Tab", "Down", "Up", "Left", "Right", "Tab", "Return")
        self.wait_lookups()
        self.desktop.key("Right", "Tab", "space")
        self.wait_lookups()
        gx, gy, _, _ = self.app.geometry()
        x, y = gx + self.s(test_window.FIELD[0]) + 6, gy + self.s(test_window.FIELD[1]) + 8
        # A drag across the text selects it; a drag that starts on the selection and
        # leaves the window drags the text out (FLTK reads its text-drag option there).
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1",
                         "mousemove", str(x + 60), str(y), "mouseup", "1")
        self.desktop.run("xdotool", "mousemove", str(x + 20), str(y), "mousedown", "1",
                         "mousemove", str(x + 120), str(y + 200), "mousemove", str(x + 140),
                         str(y + 220), "mouseup", "1")
        self.desktop.run("xdotool", "mousemove", str(x + 20), str(y), "click", "3")
        self.desktop.key("Escape")
        # Every input above was handled once this press's answer is copied.
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.desktop.key("Tab", "shift+Tab", "Left", "Right")
        self.desktop.run("wmctrl", "-i", "-c", str(self.app.window))
        self.assertEqual(self.app.wait_exit(10), 0)
        found, started = writes_in(self.log, test_window.APP)
        self.assertTrue(started, "strace did not see the program start")
        self.assertEqual(found, [], "the program changed the file system:\n" +
                         "\n".join(line for _, line in found))


class AsRoot(Writes, test_window.Session):
    pass


class AsAnOrdinaryUser(Writes, test_window.Session):
    uid = NOBODY


if __name__ == "__main__":
    test_window.APP = harness.take_path("--app")
    unittest.main(verbosity=2)
