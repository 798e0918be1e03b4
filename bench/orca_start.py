"""From exec to Orca's speech: the window's title and the focused field, for the program
and for the GTK 3 window with the same controls, Orca already running (as in
tests/e2e/test_orca.py). Prints one line per program: the median and worst of the rounds.
Run through bench/orca_start.sh.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import test_orca  # noqa: E402

ROUNDS = 7


def one_round(stage, caption, command):
    orca = stage.orca
    mark = orca.mark()
    started = time.monotonic()
    process = subprocess.Popen(command, env=stage.desktop.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wording = test_orca.WORDING
    try:
        i, title, _ = orca.wait_speech(lambda s: s == wording.window(caption), "the title", mark)
        _, field, _ = orca.wait_speech(lambda s: s.endswith(wording.read_only_text()), "the field", i + 1)
        return (title - started) * 1000, (field - started) * 1000
    finally:
        orca.wait_idle()
        process.kill()
        process.wait()
        # Orca learns that the window went only from what no longer answers: a pause, so
        # that the next window is a new one to it (a round's time starts after it).
        time.sleep(0.5)
        orca.wait_idle()


def main():
    app = os.path.abspath(sys.argv[1])
    programs = [("vendrolix", test_orca.CAPTION, [app]),
                ("GTK 3", test_orca.PEER_TITLE,
                 ["/usr/bin/python3", os.path.join(HERE, "..", "tests", "e2e", "gtk_peer.py"),
                  test_orca.PEER_TITLE])]
    stage = test_orca.Stage()
    try:
        for name, title, command in programs:
            one_round(stage, title, command)  # warm: caches, Python's compiled files
            rounds = [one_round(stage, title, command) for _ in range(ROUNDS)]
            titles, fields = zip(*rounds)
            print("%-10s exec to title %5.0f ms (worst %5.0f), to focused field %5.0f ms (worst %5.0f),"
                  " %d rounds" % (name, statistics.median(titles), max(titles),
                                  statistics.median(fields), max(fields), ROUNDS))
    finally:
        stage.stop()


if __name__ == "__main__":
    main()
