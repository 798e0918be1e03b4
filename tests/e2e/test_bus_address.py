"""The session bus's address as the shipped program finds it, one row per run: from
DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR. Each row hands the
program its own spelling of the test's session bus (or of nothing usable) and watches that
bus for the program's status query, as pyatspi's suites do.

Run inside tests/netns_run.sh and dbus-run-session:
  dbus-run-session -- /usr/bin/python3 test_bus_address.py --app PATH ROW
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_a11y as a11y  # noqa: E402


def without_guid(address):
    return re.sub(r",guid=[0-9a-f]+", "", address)


def runtime_folder_with_a_space(session, home):
    """No address in the environment; the bus's socket, under the usual name, in a runtime
    folder whose name needs escaping in an address."""
    folder = os.path.join(home, "run dir")
    os.makedirs(folder, 0o700, exist_ok=True)
    path = re.search(r"unix:path=([^,;]+)", session).group(1)
    link = os.path.join(folder, "bus")
    if not os.path.islink(link):
        os.symlink(path, link)
    return {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": folder}


# Row: (the environment it gets from the session's address and the test's home, whether the
# program reaches the bus).
ROWS = {
    # libdbus refuses a whole list for one entry it cannot parse: that entry is left out.
    "UnparsableEntryFirst": (lambda s, h: {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/no such;" + s}, True),
    # tcp would wait on a connect; the unix entry after it is used.
    "TcpFirst": (lambda s, h: {"DBUS_SESSION_BUS_ADDRESS": "tcp:host=127.0.0.1,port=9;" + s}, True),
    # A bus started again at the same place has a guid of its own.
    "GuidOfAnotherBus": (lambda s, h: {"DBUS_SESSION_BUS_ADDRESS": without_guid(s) + ",guid=" + "0" * 32},
                         True),
    "RuntimeFolderWithASpace": (runtime_folder_with_a_space, True),
    # Nothing usable: libdbus is not even loaded.
    "NothingUsable": (lambda s, h: {"DBUS_SESSION_BUS_ADDRESS": "tcp:host=127.0.0.1,port=9;autolaunch:"},
                      False),
    "TooLong": (lambda s, h: {"DBUS_SESSION_BUS_ADDRESS": s + ",padding=" + "a" * 5000}, False),
}


class Row(a11y.Session):
    row = None

    def test_the_program_asks_where_the_address_leads(self):
        spell, reaches = ROWS[self.row]
        env = dict(self.desktop.env)
        for name, value in spell(os.environ["DBUS_SESSION_BUS_ADDRESS"], self.home).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        monitor = a11y.Monitor(self.desktop.env, "type='method_call',destination='org.a11y.Bus'")
        try:
            self.app = harness.App(self.desktop, [a11y.APP], env=env)
            if reaches:
                monitor.wait(a11y.STATUS_QUERY, "the program's status query")
            self.press_by_keyboard()
            self.wait_lookup()
            self.assertTrue(self.app.alive())
            if not reaches:
                # The lookup came after the first frame, when the desktop is asked.
                self.assertNotIn(a11y.STATUS_QUERY, monitor.text())
                self.assertNotIn("libdbus-1.so.3", a11y.mapped_libraries(self.app.process.pid))
        finally:
            monitor.stop()


for _name in ROWS:
    globals()[_name] = type(_name, (Row,), {"row": _name})

if __name__ == "__main__":
    a11y.APP = harness.take_path("--app")
    unittest.main(verbosity=2)
