#!/usr/bin/env python3
"""Turns one run of bench/measure.sh into docs/PERFORMANCE.md and docs/lookup_delay.png.

Usage: report.py RESULTS_DIR DOCS_DIR [WINDOWS_EXE]
"""
import json
import os
import platform
import re
import statistics
import subprocess
import sys


def read_jsonl(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def syscalls(path):
    with open(path) as f:
        for line in f:
            if line.strip().endswith("total"):
                return int(line.split()[3])
    return None


LABELS = {"vendrolix": "Vendrolix", "peer_fltk_window": "plain FLTK, the same window",
          "peer_fltk_bare": "bare FLTK window", "peer_gtk3": "GTK 3 window, same controls",
          "peer_qt6": "Qt 6 window, same controls"}
PLAIN = "peer_fltk_window"


def quartiles(values):
    v = sorted(values)
    return v[len(v) // 4], statistics.median(v), v[(3 * len(v)) // 4]


def round_ratios(rows, name, base):
    """first frame of `name` over `base`'s in the same round (rows in round order)."""
    a = [r["first_frame_ms"] for r in rows if r["program"] == name]
    b = [r["first_frame_ms"] for r in rows if r["program"] == base]
    return [x / y for x, y in zip(a, b) if x > 0 and y > 0]


def by_program(rows):
    out = {}
    for r in rows:
        out.setdefault(r["program"], []).append(r)
    return out


def phases(rows):
    """Median times of the phase marks (ms after fork), and of the summed font calls."""
    per = {}
    for r in rows:
        first, font_ms, starts = {}, 0.0, {}
        for name, at in r.get("marks", []):
            if name.startswith("font_") and "+" in name:
                key = name.rstrip("<>")
                if name.endswith("<"):
                    starts[key] = at
                elif key in starts:
                    font_ms += at - starts.pop(key)
            first.setdefault(name, at)
            if name.startswith("libraries="):
                first["libraries"] = int(name.split("=")[1])
        first["fonts_ms"] = font_ms
        first["mapped"] = r["map_ms"]
        first["frame"] = r["first_frame_ms"]
        for k, v in first.items():
            if isinstance(v, (int, float)):
                per.setdefault(k, []).append(v)
    return {k: statistics.median(v) for k, v in per.items()}


THREAD_NOTE = "\0"  # a row whose value was measured on a second thread


def phase_rows(m):
    """The phase table's rows for one program: (label, ms or count, or None). A mark made
    on a second thread carries "@thread"; the display's marks are looked up either way."""
    def at(name):
        return m.get(name, m.get(name + "@thread"))

    side = THREAD_NOTE
    display = at("xlib_display>") or at("xcb_display>")
    display_thread = "xlib_display>@thread" in m or "xcb_display>@thread" in m
    rows = [("exec, loading the libraries (to `main`)", m.get("main")),
            ("libraries loaded at `main`", m.get("libraries")),
            ("`main` → display connected" + (side if display_thread else ""),
             display - m["main"] if display and "main" in m else None)]
    opened = at("fltk_open_display>")
    if opened and display:
        rows.append(("rest of FLTK's display set-up" + (side if display_thread else ""), opened - display))
        if at("input_method<"):
            rows.append(("  of which Xlib's input method (`XOpenIM`)", at("input_method>") - at("input_method<")))
    if "fontconfig_init<" in m:
        rows.append(("fontconfig's `FcInit`", m["fontconfig_init>"] - m["fontconfig_init<"]))
    if "fontconfig_init<@thread" in m:
        rows.append(("fontconfig's `FcInit`" + side,
                     m["fontconfig_init>@thread"] - m["fontconfig_init<@thread"]))
    # The main thread goes on once both the display and (when it was started early) fontconfig are done.
    ready = max(t for t in (opened or display, m.get("fontconfig_init>") if display_thread else None,
                            m.get("fontconfig_init>@thread")) if t)
    if "map<" in m and ready:
        rows.append(("display set up (and fontconfig, when beside it) → map request (fonts, widgets, window)", m["map<"] - ready))
        if m.get("fonts_ms"):
            rows.append(("  of which Xft font matching and opening", m["fonts_ms"]))
    if "map<" in m:
        rows.append(("map request → mapped (window manager)", m["mapped"] - m["map<"]))
    rows.append(("mapped → first frame (expose, layout, drawing)", m["frame"] - m["mapped"]))
    rows.append(("first frame", m["frame"]))
    return rows


def identity(results):
    """Whether the plain FLTK program's window is Vendrolix's: pixels and properties."""
    rows = {r["program"]: r for r in read_jsonl(os.path.join(results, "identity.jsonl"))}
    keys = ("width", "height", "wm_name", "net_wm_name", "wm_icon_name", "wm_class", "net_wm_icon")
    differ = [k for k in keys if rows.get("vendrolix", {}).get(k) != rows.get(PLAIN, {}).get(k)]
    try:
        with open(os.path.join(results, "vendrolix.ppm"), "rb") as a, \
                open(os.path.join(results, PLAIN + ".ppm"), "rb") as b:
            if a.read() != b.read():
                differ.append("pixels")
    except OSError:
        differ.append("pixels (no screenshot)")
    return differ, rows.get("vendrolix", {})


def startup_section(w, results, win_size):
    rows = read_jsonl(os.path.join(results, "startup.jsonl"))
    progs = by_program(rows)
    names = [p for p in LABELS if p in progs] + [p for p in progs if p not in LABELS]
    differ, window = identity(results)
    w("## Start-up")
    w("")
    w("From fork/exec to the first frame, the first DAMAGE event on the program's own window "
      "(the one whose `_NET_WM_PID` is the child's, so that the window manager's frame never "
      "counts), on Xvfb under openbox; the window is then asked to close with "
      "WM_DELETE_WINDOW, sent to the client window, and the exit is timed "
      "(bench/startup_probe.cpp, bench/startup.sh). %d interleaved rounds, every program "
      "once a round, on a machine shared with other work: the medians and the per-round "
      "ratios say more than any one run." % len(progs.get("vendrolix", [])))
    w("")
    w("The plain FLTK program (bench/peers/fltk_window.cpp) draws Vendrolix's window without "
      "the layout reader or the forms layer: same fonts and sizes, geometry, title, class and "
      "icon. Checked in this run: %s (%dx%d, `%s`, class `%s`)." % (
          "pixel for pixel and property for property the same" if not differ
          else "DIFFERENT: " + ", ".join(differ),
          window.get("width", 0), window.get("height", 0), window.get("wm_name", ""),
          window.get("wm_class", "")))
    w("")
    w("| program | first frame | mapped | close to exit | peak RSS | binary size | first frame / plain FLTK (per round: median, quartiles) |")
    w("| --- | --- | --- | --- | --- | --- | --- |")
    for p in names:
        rs = progs[p]
        q = quartiles(round_ratios(rows, p, PLAIN)) if PLAIN in progs else (0, 0, 0)
        w("| %s | %.1f ms | %.1f ms | %.1f ms | %.1f MiB | %d KiB | %.3f (%.3f–%.3f) |" % (
            LABELS.get(p, p), statistics.median(r["first_frame_ms"] for r in rs),
            statistics.median(r["map_ms"] for r in rs),
            statistics.median(r["close_to_exit_ms"] for r in rs),
            statistics.median(r["peak_rss_kib"] for r in rs) / 1024, rs[0]["size"] // 1024,
            q[1], q[0], q[2]))
    w("")
    ratio = statistics.median(round_ratios(rows, "vendrolix", PLAIN)) if PLAIN in progs else 0
    w("Goal: Vendrolix's first frame at most 0.65 times the plain FLTK program's: %.3f, %s." % (
        ratio, "met" if ratio <= 0.65 else "missed"))
    w("")
    w("Binary sizes are of the files as built: Vendrolix stripped, as it ships; the peers "
      "unstripped but tiny, since FLTK, Qt and GTK all live in shared libraries." +
      (" The Windows build, Vendrolix.exe, is %d KiB, statically linked." % (win_size // 1024)
       if win_size else ""))
    w("")
    phase_path = os.path.join(results, "phases.jsonl")
    if os.path.exists(phase_path):
        pr = by_program(read_jsonl(phase_path))
        cols = [p for p in ("vendrolix", PLAIN, "peer_gtk3", "peer_qt6") if p in pr]
        table, order = {}, []
        for p in cols:
            table[p] = {}
            for label, value in phase_rows(phases(pr[p])):
                on_thread = label.endswith(THREAD_NOTE)
                label = label.rstrip(THREAD_NOTE)
                table[p][label] = (value, on_thread)
                if label not in order:
                    order.append(label)
        w("### Where the time goes")
        w("")
        w("Medians of %d more interleaved rounds with bench/startup_marks.c preloaded: it "
          "marks `main`, the display connection (`XOpenDisplay` or `xcb_connect`), FLTK's "
          "`fl_open_display`, `XOpenIM`, `FcInit` (on whichever thread), Xft's font "
          "matching and opening, and the map request; the probe gives the rest. The "
          "preload itself costs a little, so these totals run above the table's. A phase "
          "on a second thread overlaps the main thread's." %
          len(pr.get("vendrolix", [])))
        w("")
        w("| phase | " + " | ".join(LABELS[p] for p in cols) + " |")
        w("| --- | " + " | ".join("---" for _ in cols) + " |")
        for label in order:
            cells = []
            for p in cols:
                v, on_thread = table[p].get(label, (None, False))
                if v is None:
                    cells.append("—")
                elif label.startswith("libraries"):
                    cells.append("%d" % v)
                else:
                    cells.append("%.2f ms%s" % (v, " (second thread)" if on_thread else ""))
            w("| %s | %s |" % (label, " | ".join(cells)))
        w("")
    held_path = os.path.join(results, "held.jsonl")
    if os.path.exists(held_path):
        held = by_program(read_jsonl(held_path))
        w("### Memory and libraries")
        w("")
        w("Peak RSS (VmHWM) and shared objects mapped, at the first frame and 2 s later (the "
          "window held open), medians of %d rounds; accessibility off here (no session bus). "
          "With a session bus, see the accessibility section." % len(held.get("vendrolix", [])))
        w("")
        memory_table(w, [(LABELS.get(p, p), held[p]) for p in names if p in held])


def memory_table(w, entries):
    w("| program | peak RSS at first frame | libraries at first frame | peak RSS 2 s later | libraries 2 s later |")
    w("| --- | --- | --- | --- | --- |")
    for label, rs in entries:
        med = lambda k: statistics.median(r[k] for r in rs)  # noqa: E731
        w("| %s | %.2f MiB | %d | %.2f MiB | %d |" % (
            label, med("hwm_first_frame_kib") / 1024, med("libraries_first_frame"),
            med("hwm_later_kib") / 1024, med("libraries_later")))
    w("")


def accessibility_section(w, rows, desktop):
    names = [("vendrolix_without_layer", "built without the layer"),
             ("vendrolix_a11y_off", "accessibility off"), ("vendrolix_a11y_on", "accessibility on")]
    med = {}
    for name, _ in names:
        mine = [r for r in rows if r["program"] == name]
        med[name] = {key: statistics.median(r[key] for r in mine) for key in ("first_frame_ms", "peak_rss_kib")}
        med[name]["runs"] = len(mine)
    base = med["vendrolix_without_layer"]
    times = sorted(r["desktop_ms"] for r in desktop if r["desktop_ms"] is not None)
    w("## Accessibility (Linux)")
    w("")
    w("The program on Xvfb without a window manager, on a session bus of its own with "
      "at-spi2-core's bus launcher (bench/a11y_measure.sh): accessibility off (the launcher "
      "says IsEnabled false), and on (enabled, the accessibility bus and its registry "
      "running, as with a screen reader), beside the same program built with "
      "`-DVENDROLIX_A11Y=OFF` and the plain FLTK window, interleaved. First frame and peak "
      "RSS as above, median of %d runs each."
      % base["runs"])
    w("")
    w("| Vendrolix | first frame | peak RSS | first frame vs without the layer | RSS above it |")
    w("| --- | --- | --- | --- | --- |")
    for name, label in names:
        m = med[name]
        w("| %s | %.1f ms | %.2f MiB | %+.1f %% | %+.2f MiB |" % (
            label, m["first_frame_ms"], m["peak_rss_kib"] / 1024,
            (m["first_frame_ms"] / base["first_frame_ms"] - 1) * 100,
            (m["peak_rss_kib"] - base["peak_rss_kib"]) / 1024))
    w("")
    off = med["vendrolix_a11y_off"]
    frame_ok = off["first_frame_ms"] <= base["first_frame_ms"] * 1.03
    rss_ok = off["peak_rss_kib"] - base["peak_rss_kib"] <= 1.5 * 1024
    w("Goals with accessibility off: first frame within 3 %% of the build without the layer "
      "(%s), peak RSS at most 1.5 MiB above it (%s). Off, the program loads only libdbus-1 "
      "(and what it links), after its first frame." % ("met" if frame_ok else "missed",
                                                        "met" if rss_ok else "missed"))
    w("")
    for state in ("off", "on"):
        ratios = round_ratios(rows, "vendrolix_a11y_" + state, "peer_fltk_window_a11y_" + state)
        if ratios:
            q = quartiles(ratios)
            w("Accessibility %s: first frame / the plain FLTK window's in the same round, %d "
              "rounds: median %.3f (quartiles %.3f–%.3f); goal at most 0.65 (%s)." % (
                  state, len(ratios), q[1], q[0], q[2], "met" if q[1] <= 0.65 else "missed"))
            w("")
    held = [(label, [r for r in rows if r["program"] == "held_vendrolix_a11y_" + state])
            for state, label in (("off", "Vendrolix, accessibility off"),
                                 ("on", "Vendrolix, accessibility on"))]
    held = [(label, rs) for label, rs in held if rs]
    if held:
        w("Memory and libraries with the session bus, at the first frame and 2 s later:")
        w("")
        memory_table(w, held)
    if times:
        w("From exec until the program is on the AT-SPI desktop, polled by pyatspi "
          "(bench/a11y_desktop_probe.py), %d runs: median %.1f ms, slowest %.1f ms; goal "
          "within 100 ms (%s)." % (len(times), statistics.median(times), times[-1],
                                   "met" if statistics.median(times) <= 100 else "missed"))
        w("")


def read_lines(path):
    """A measurement's own lines, or none where it did not run."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def fuzz_summary(results):
    """What the long fuzz run of bench/run.sh did, from libFuzzer's final statistics."""
    path = os.path.join(results, "fuzz.txt")
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        text = f.read()
    stat = dict(re.findall(r"^stat::(\w+):\s*(\d+)", text, re.M))
    done = re.search(r"^Done (\d+) runs in (\d+) second", text, re.M)
    status = int(re.search(r"^exit status: (\d+)", text, re.M).group(1))
    corpus = os.path.join(results, "fuzz-corpus")
    files = [os.path.join(corpus, name) for name in os.listdir(corpus)]
    found = os.listdir(os.path.join(results, "fuzz-found"))
    if status == 0 and done and not found:
        outcome = "no crash, leak, timeout or sanitizer report"
    else:
        outcome = "FAILED (exit status %d; %s)" % (status, ", ".join(found) or "see fuzz.txt")
    return {"executions": int(stat.get("number_of_executed_units", 0)),
            "per_second": int(stat.get("average_exec_per_sec", 0)),
            "seconds": int(done.group(2)) if done else 0,
            "peak_rss_mb": int(stat.get("peak_rss_mb", 0)),
            "corpus_files": len(files), "corpus_bytes": sum(os.path.getsize(p) for p in files),
            "outcome": outcome}


def main(results, docs, windows_exe=None):
    win_size = os.path.getsize(windows_exe) if windows_exe and os.path.exists(windows_exe) else 0
    os.makedirs(docs, exist_ok=True)
    lookups = read_jsonl(os.path.join(results, "lookup.jsonl"))
    hosts = ["127.0.0.1", "api.ipify.org"]  # by number, and by a name from /etc/hosts
    # The rounds of each client pooled: median, mean and count over all their lookups.
    pooled = {}
    for r in lookups:
        pooled.setdefault((r["delay_ms"], r["host"], r["kind"]), []).extend(r["samples_us"])
    by = {key: {"n": len(v), "median_us": statistics.median(v), "mean_us": statistics.mean(v)}
          for key, v in pooled.items()}
    delays = sorted({r["delay_ms"] for r in lookups})
    kinds = ("ours", "curl", "floor")
    calls = {(h, k): syscalls(os.path.join(results, "strace_%s_%s.txt" % (k, h)))
             for h in hosts for k in kinds}
    # strace counted 500 measured lookups plus 5 warm-up ones.
    per_lookup = {key: (v / 505 if v else None) for key, v in calls.items()}

    with open(os.path.join(results, "soak.txt")) as f:
        soak = f.read().strip()

    plot = os.path.join(docs, "lookup_delay.png")
    data = os.path.join(results, "plot.dat")
    with open(data, "w") as f:
        for d in delays:
            f.write("%d %s\n" % (d, " ".join("%.3f" % (by[(d, h, k)]["median_us"] / 1000)
                                             for h in hosts for k in kinds)))
    subprocess.run(["gnuplot"], input=(
        'set terminal pngcairo size 720,420 font "DejaVu Sans,10"\n'
        'set output "%s"\n'
        'set title "Time per lookup above the floor (connect + request + reply), median, loopback"\n'
        'set xlabel "service delay (ms)"\nset ylabel "above the floor (µs)"\n'
        'set key below\nset grid\nset yrange [*:*]\n'
        'plot "%s" using 1:(($2-$4)*1000) with linespoints title "Vendrolix TIdHTTP, by number", '
        '"" using 1:(($3-$4)*1000) with linespoints title "libcurl (new easy handle), by number", '
        '"" using 1:(($5-$7)*1000) with linespoints title "Vendrolix TIdHTTP, by name", '
        '"" using 1:(($6-$7)*1000) with linespoints title "libcurl (new easy handle), by name"\n'
        % (plot, data)).encode(), check=True)

    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        m = re.search(r"model name\s*:\s*(.*)", f.read())
        cpu = m.group(1) if m else cpu
    lines = []
    w = lines.append
    w("# Performance")
    w("")
    w("Every figure below comes from one run of `bash bench/run.sh` (written by bench/report.py), "
      "but for the sections at the end, written by hand, which name their own commands.")
    w("Machine: %s, %d cores, %s." % (cpu, os.cpu_count(), platform.platform()))
    load = read_lines(os.path.join(results, "load.txt"))
    if load:
        w("Load at the start and at the end of the run (`uptime`; the machine is shared): %s." %
          "; ".join(line.strip() for line in load))
    w("")
    w("## The lookup")
    w("")
    w("One GET per lookup over loopback to the same one-connection-at-a-time service "
      "(bench/lookup_bench.cpp), median of %d lookups without delay and %d with one, made "
      "in %d rounds in which the clients take turns. "
      "libcurl gets a fresh easy handle per lookup; the floor is a bare socket that only "
      "connects, sends the request and reads the reply to its end, after a plain "
      "getaddrinfo on the calling thread when the host is a name. Each is measured by "
      "number (127.0.0.1) and by a name that /etc/hosts gives (api.ipify.org, from a hosts "
      "file laid over the system's in the bench's own namespace). A dotted quad takes a "
      "shortcut in Vendrolix: it is read as it is, without the resolver's thread; a "
      "name gets a thread of its own."
      % (by[(0, hosts[0], "ours")]["n"], by[(delays[-1], hosts[0], "ours")]["n"],
         sum(1 for r in lookups if (r["delay_ms"], r["host"], r["kind"]) == (0, hosts[0], "ours"))))
    w("")
    w("| service delay | host | Vendrolix | libcurl | floor | Vendrolix / libcurl | Vendrolix / floor |")
    w("| --- | --- | --- | --- | --- | --- | --- |")
    for d in delays:
        for h in hosts:
            o, c, f = (by[(d, h, k)]["median_us"] for k in kinds)
            w("| %d ms | %s | %.1f µs | %.1f µs | %.1f µs | %.3f | %.3f |" % (d, h, o, c, f, o / c, o / f))
    w("")
    named = [(d, limit, *(by[(d, hosts[1], k)]["median_us"] for k in kinds))
             for d, limit in ((0, 1.5), (5, 1.01)) if d in delays]
    if named:
        w("Goals for a lookup by name: at most %s the floor, and faster than libcurl: %s." % (
            " and ".join("%.2f times at %d ms" % (limit, d) for d, limit, *_ in named),
            "; ".join("%d ms %.3f (%s)" % (d, o / f, "met" if o / f <= limit and o < c else "missed")
                      for d, limit, o, c, f in named)))
        w("")
    w("System calls per lookup (strace -f -c, 505 lookups at 0 ms):")
    w("")
    w("| host | Vendrolix | libcurl | floor |")
    w("| --- | --- | --- | --- |")
    for h in hosts:
        w("| %s | %.1f | %.1f | %.1f |" % (h, per_lookup[(h, "ours")], per_lookup[(h, "curl")],
                                          per_lookup[(h, "floor")]))
    w("")
    w("![time per lookup above the floor, against the service delay](lookup_delay.png)")
    w("")
    startup_section(w, results, win_size)
    a11y_rows = os.path.join(results, "a11y.jsonl")
    if os.path.exists(a11y_rows):
        accessibility_section(w, read_jsonl(a11y_rows),
                              read_jsonl(os.path.join(results, "a11y_desktop.jsonl")))
    speech = [line for name in ("orca_start.txt", "a11y_text_query.txt")
              for line in read_lines(os.path.join(results, name))]
    if speech:
        w("## With a screen reader (Linux)")
        w("")
        w("Orca 43 with speech-dispatcher's dummy output on a private desktop (bench/orca_start.sh): "
          "from exec to the speech of the window's title and of the focused field, beside a GTK 3 "
          "window with the same controls (goal: the field within 150 ms). A word query through "
          "AT-SPI on a 1 MiB body (bench/a11y_text_query.sh; goal: under 50 ms).")
        w("")
        w("```")
        lines.extend(speech)
        w("```")
        w("")
    w("## Soak")
    w("")
    w("```")
    w(soak)
    w("```")
    w("")
    fuzz = fuzz_summary(results)
    if fuzz:
        w("## Fuzzing")
        w("")
        w("The reply reader under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer "
          "(clang, tests/fuzz/), %d s from the committed seeds, inputs up to 2048 bytes, -rss_limit_mb=1024." % fuzz["seconds"])
        w("")
        w("| executions | per second | corpus (files, bytes) | peak RSS | outcome |")
        w("| --- | --- | --- | --- | --- |")
        w("| %d | %d | %d, %d | %d MiB | %s |" % (fuzz["executions"], fuzz["per_second"],
                                                 fuzz["corpus_files"], fuzz["corpus_bytes"],
                                                 fuzz["peak_rss_mb"], fuzz["outcome"]))
        w("")
    path = os.path.join(docs, "PERFORMANCE.md")
    lines.extend(kept_sections(path))
    with open(path, "w") as f:
        f.write("\n".join(lines))


# Sections written by hand, of measurements this script does not make: carried over.
KEPT_SECTIONS = ("## Start-up mechanisms", "## Hardening")


def kept_sections(path):
    if not os.path.exists(path):
        return []
    kept, keeping = [], False
    with open(path) as f:
        for line in f.read().split("\n"):
            if line.startswith("## "):
                keeping = line.strip() in KEPT_SECTIONS
            if keeping:
                kept.append(line)
    return kept


if __name__ == "__main__":
    main(*sys.argv[1:4])
