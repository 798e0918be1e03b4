"""The Windows program writes nothing anywhere, under Wine in a prefix of its own: a start, a
lookup, the field copied, Tab and the arrow keys, and a close. Two witnesses:

- Wine's relay trace of the calls the program's own code makes (the return address in its
  image): no call that writes a file, changes the file system or the registry, nor an open
  for writing or one that creates.
- strace on the program's own Unix process and its threads: no system call that changes the
  file system, whether it succeeded or not, but Wine's own check at every start that its
  prefix's dosdevices folder exists (a mkdir that finds it there). Wine opens and creates
  files in wineserver for its clients, so this witness sees only what Wine's code does in
  the program's process by itself; the relay trace is the one that sees the program ask.

Other processes of the session are Wine's (wineserver, explorer, services and the like) and
what they write is Wine's: the registry files wineserver saves, for one, which hold what
Wine's own start-up code sets in every process (the time zone, the keyboard layout). The
test prints what the prefix holds afterwards that the template did not.

Run inside tests/netns_run.sh:
  python3 test_no_writes_windows.py --wine TEMPLATE --probe WIN_PROBE --app VENDROLIX.EXE
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_window  # noqa: E402

RELAY_CALL = re.compile(r"^([0-9a-f]+):([0-9a-f]+):Call ([\w.]+)\.(\w+)\((.*)\) ret=([0-9a-f]+)$")
# Calls that change a file, a folder or the registry whatever their arguments.
CHANGING_CALLS = re.compile(
    r"^(WriteFile(Ex|Gather)?|SetEndOfFile|SetFileValidData|FlushFileBuffers|SetFileTime"
    r"|SetFileAttributes[AW]|SetFileInformationByHandle|CreateDirectory(Ex)?[AW]"
    r"|RemoveDirectory[AW]|DeleteFile[AW]|MoveFile(Ex|WithProgress)?[AW]|CopyFile(Ex)?[AW]"
    r"|CopyFile2|ReplaceFile[AW]|CreateHardLink[AW]|CreateSymbolicLink[AW]"
    r"|Write(Private)?Profile\w*|Reg(Create|Set|Delete|Save|Replace|Restore|Load|Unload"
    r"|Flush|Rename|Copy)\w*|SH(Set|Delete|Copy)\w*|Nt(WriteFile(Gather)?|SetInformationFile"
    r"|DeleteFile|CreateKey\w*|SetValueKey|DeleteKey|DeleteValueKey|SaveKey\w*|FlushKey"
    r"|RenameKey)|_w?(write|mkdir|rmdir|unlink|creat|chmod|chsize\w*|utime\w*)"
    r"|_?w?remove|_?w?rename)$")
# Opens, judged by what they ask for: the argument that says it, and how to read it.
OPENS = {"CreateFileA": ("access", 1, 4), "CreateFileW": ("access", 1, 4),
         "CreateFile2": ("access", 1, 3), "NtCreateFile": ("nt", 1, 7),
         "NtOpenFile": ("nt", 1, None),
         "_open": ("flags", 1), "_wopen": ("flags", 1), "_sopen": ("flags", 1),
         "_wsopen": ("flags", 1), "_sopen_s": ("flags", 2), "_wsopen_s": ("flags", 2),
         "fopen": ("mode", 1), "_wfopen": ("mode", 1), "fopen_s": ("mode", 2),
         "_wfopen_s": ("mode", 2), "_fsopen": ("mode", 1), "_wfsopen": ("mode", 1),
         "freopen": ("mode", 1), "_wfreopen": ("mode", 1)}
# GENERIC_WRITE, GENERIC_ALL, FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA,
# FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC, WRITE_OWNER.
WRITE_ACCESS = 0x40000000 | 0x10000000 | 0x2 | 0x4 | 0x10 | 0x100 | 0x10000 | 0x40000 | 0x80000
OPEN_EXISTING, FILE_OPEN = 3, 1
# _O_WRONLY, _O_RDWR, _O_APPEND, _O_CREAT, _O_TRUNC
CRT_WRITING_FLAGS = 0x1 | 0x2 | 0x8 | 0x100 | 0x200

SYSCALL = re.compile(r"^(\d+)\s+(?:<\.\.\. )?(\w+)(?: resumed>|\()(.*)")


def arguments(text):
    """A relay line's arguments, split at the commas outside strings."""
    return [a.strip() for a in re.findall(r'(?:[^,"]|"(?:[^"\\]|\\.)*")+', text)]


def number(argument):
    return int(argument.split()[0], 16)


def opens_for_writing(function, args):
    kind, at, *disposition_at = OPENS[function]
    try:
        if kind == "mode":
            mode = re.search(r'"([^"]*)"', args[at])
            return mode is None or re.search(r"[wa+]", mode.group(1)) is not None
        if kind == "flags":
            return bool(number(args[at]) & CRT_WRITING_FLAGS)
        existing = OPEN_EXISTING if kind == "access" else FILE_OPEN
        where = disposition_at[0]
        return bool(number(args[at]) & WRITE_ACCESS) or (
            where is not None and number(args[where]) != existing)
    except (IndexError, ValueError):
        return True  # arguments it cannot read count as a write


def image_of(app):
    """The executable's size in memory, from its PE header."""
    with open(app, "rb") as f:
        data = f.read(4096)
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    return struct.unpack_from("<I", data, optional + 56)[0]


def program_writes_in_relay(log, app):
    """The program's own calls that write: (the calls' count, the form's creation seen, the
    writing calls)."""
    size = image_of(app)
    base = process = None
    calls, found = 0, []
    lines = log.splitlines()
    for line in lines:
        m = RELAY_CALL.match(line)
        if m and m.group(4) == "CreateWindowExW" and '"TFormWindow"' in m.group(5):
            process = m.group(1)
            base = number(arguments(m.group(5))[10])  # hInstance: where the image lies
    if process is None:
        return 0, False, []
    for line in lines:
        m = RELAY_CALL.match(line)
        if not m or m.group(1) != process or not base <= int(m.group(6), 16) < base + size:
            continue
        calls += 1
        function, args = m.group(4), arguments(m.group(5))
        if CHANGING_CALLS.match(function) or (
                function in OPENS and opens_for_writing(function, args)):
            found.append(line)
    return calls, True, found


def program_writes_in_strace(log, app):
    """The file-system changes the program's own Unix process and its threads made:
    (whether it started, the lines)."""
    program, pending, found = set(), {}, []
    with open(log) as f:
        for line in f:
            m = SYSCALL.match(line)
            if not m:
                continue
            tid, name, rest = m.groups()
            if not program:
                if (name == "execve" and app in rest and "= 0" in rest
                        and "wine-preloader" not in rest):
                    program.add(tid)
                continue
            if tid not in program:
                continue
            if name in ("clone", "clone3"):
                if "<unfinished" in rest:
                    pending[tid] = "CLONE_THREAD" in rest
                    continue
                thread = pending.pop(tid, False) or "CLONE_THREAD" in rest
                child = re.search(r"= (\d+)$", rest.strip())
                if thread and child:
                    program.add(child.group(1))
                continue
            paths = harness.file_system_change(name, rest)
            if paths is None:
                continue
            if (name in ("mkdir", "mkdirat") and paths and paths[-1] == "dosdevices"
                    and "EEXIST" in rest):
                continue  # Wine's own start-up check of its prefix
            found.append(line.strip())
    return bool(program), found


class NoWrites(test_window.Session):
    def start(self, launch=(), **env):
        # The relay traces calls from the program's image only; Wine's default exclusions
        # would make it trace everything.
        for command in (["delete", r"HKCU\Software\Wine\Debug", "/v", "RelayFromExclude", "/f"],
                        ["add", r"HKCU\Software\Wine\Debug", "/v", "RelayFromInclude", "/t",
                         "REG_SZ", "/d", os.path.basename(test_window.APP), "/f"]):
            subprocess.run(["wine", "reg", *command], env=self.wine.env, capture_output=True)
        self.strace_log = os.path.join(tempfile.mkdtemp(prefix="strace."), "log")
        command = ["strace", "-f", "-qq", "-s", "256", "-o", self.strace_log, "-e",
                   "trace=%file,fchmod,fchown,ftruncate,fallocate,fsetxattr,clone,clone3",
                   "wine", test_window.APP]
        return harness.App(self.desktop, command, dict(self.wine.env, WINEDEBUG="+pid,+relay"))

    def test_nothing_is_written(self):
        self.press_button()
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")
        self.desktop.key("Tab", "Down", "Up", "Left", "Right", "Tab", "Return")
        self.wait_lookups()
        self.assertEqual(self.read_field(), b"203.0.113.7")  # every key above was handled
        self.desktop.run("wmctrl", "-i", "-c", str(self.app.window))
        self.assertEqual(self.app.wait_exit(20), 0)
        self.wine.end_programs()

        self.app.log.seek(0)
        relay = self.app.log.read().decode("latin-1")
        calls, seen, found = program_writes_in_relay(relay, test_window.APP)
        self.assertTrue(seen, "the relay trace did not see the program make its window")
        self.assertGreater(calls, 100, "the relay trace saw too few of the program's calls")
        self.assertTrue(any(".connect(" in line for line in relay.splitlines()),
                        "the relay trace did not see the lookup")
        self.assertEqual(found, [], "the program asked for writes:\n" + "\n".join(found))
        started, found = program_writes_in_strace(self.strace_log, test_window.APP)
        self.assertTrue(started, "strace did not see the program start")
        self.assertEqual(found, [], "the program's process changed the file system:\n" +
                         "\n".join(found))
        upper = self.wine.env["WINEPREFIX"] + ".upper"
        written = sorted(os.path.relpath(os.path.join(d, f), upper)
                         for d, _, files in os.walk(upper) for f in files)
        print("\n%d of the program's own calls traced; what Wine wrote into the prefix: %s"
              % (calls, ", ".join(written) or "nothing"), file=sys.stderr)


if __name__ == "__main__":
    test_window.WINE_TEMPLATE = harness.take_path("--wine")
    test_window.PROBE = harness.take_path("--probe")
    test_window.APP = harness.take_path("--app")
    if not (test_window.WINE_TEMPLATE and test_window.PROBE and test_window.APP):
        sys.exit("usage: test_no_writes_windows.py --wine T --probe P --app A")
    unittest.main(verbosity=2)
