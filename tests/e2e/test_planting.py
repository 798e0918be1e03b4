"""A ws2_32.dll left beside the Windows program is never loaded: the program takes
Winsock from the system folder by its full path. A loader that asks for ws2_32.dll by its
bare name, as the program once did, shows that the planted DLL would otherwise be picked.

Run inside tests/netns_run.sh:
  python3 test_planting.py --wine TEMPLATE --app EXE --planted-dll DLL --loader EXE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_window  # noqa: E402

PLANTED_DLL = None
LOADER = None
# Native first: Wine then loads a ws2_32.dll it finds before its own, as Windows would.
NATIVE_FIRST = "mscoree,mshtml=;ws2_32=n,b"


class Planting(test_window.Session):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="planted.")
        for source, name in ((test_window.APP, "Vendrolix.exe"), (PLANTED_DLL, "ws2_32.dll"),
                             (LOADER, "bare_name_loader.exe")):
            shutil.copy(source, os.path.join(self.folder, name))
        self.marker = os.path.join(self.folder, "planted-ws2_32-was-loaded")
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.folder)

    def start(self, launch=(), **env):
        return harness.App(self.desktop, ["wine", os.path.join(self.folder, "Vendrolix.exe")],
                           dict(self.wine.env, WINEDLLOVERRIDES=NATIVE_FIRST))

    def test_a_ws2_32_dll_beside_the_program_is_never_loaded(self):
        subprocess.run(["wine", os.path.join(self.folder, "bare_name_loader.exe")],
                       env=dict(self.wine.env, WINEDLLOVERRIDES=NATIVE_FIRST),
                       capture_output=True, check=True, timeout=60)
        self.assertTrue(os.path.exists(self.marker), "a bare-name load did not pick the planted DLL")
        os.remove(self.marker)
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.assertFalse(os.path.exists(self.marker), "the program loaded the planted ws2_32.dll")


if __name__ == "__main__":
    test_window.WINE_TEMPLATE = harness.take_path("--wine")
    test_window.APP = harness.take_path("--app")
    test_window.PROBE = harness.take_path("--probe")
    PLANTED_DLL = harness.take_path("--planted-dll")
    LOADER = harness.take_path("--loader")
    unittest.main(verbosity=2)
