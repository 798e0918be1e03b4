"""A word query on the largest body (1 MiB), as a screen reader makes it through AT-SPI:
one word as long as the body, and a word in the middle of a body of short words. Prints
the median and worst time of the rounds, from the call to its answer. Run through
bench/a11y_text_query.sh.
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
import test_a11y  # noqa: E402

ROUNDS = 20
BODIES = [("one 1 MiB word", b"x" * (1 << 20)),
          ("1 MiB of 8-byte words", b"abcdefg " * (1 << 17))]


def main():
    app = os.path.abspath(sys.argv[1])
    test_a11y.private_home()
    harness.hosts_file_for_service()
    desktop = harness.Desktop()
    service = harness.Service()
    launcher = test_a11y.Launcher(desktop.env, enabled=True, immediately=True)
    at = test_a11y.Accessible()
    try:
        program = harness.App(desktop, [app])
        frame = at.find(program.process.pid)[0]
        field = test_a11y.child_by_role(frame, at.pyatspi.ROLE_TEXT)
        button = test_a11y.child_by_role(frame, at.pyatspi.ROLE_PUSH_BUTTON)
        done = 0
        for name, body in BODIES:
            service.script(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            button.queryAction().doAction(0)
            done += 1
            service.wait_finished(done)
            test_a11y.wait_for(lambda: field.queryText().characterCount == len(body), 30,
                               "the body in the field", at.pump)
            text = field.queryText()
            times = []
            for _ in range(ROUNDS):
                started = time.perf_counter()
                text.getTextAtOffset(len(body) // 2, at.pyatspi.TEXT_BOUNDARY_WORD_START)
                times.append((time.perf_counter() - started) * 1000)
            print("word query, %-22s %6.1f ms median, %6.1f ms worst, %d rounds" % (
                name + ":", statistics.median(times), max(times), ROUNDS))
        program.kill()
    finally:
        launcher.stop()
        service.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
