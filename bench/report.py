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
      "`-DVENDROLIX_A11Y=OFF`. First frame and peak RSS as above, median of %d runs each."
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
    if times:
        w("From exec until the program is on the AT-SPI desktop, polled by pyatspi "
          "(bench/a11y_desktop_probe.py), %d runs: median %.1f ms, slowest %.1f ms; goal "
          "within 100 ms (%s)." % (len(times), statistics.median(times), times[-1],
                                   "met" if statistics.median(times) <= 100 else "missed"))
        w("")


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

    startup = read_jsonl(os.path.join(results, "startup.jsonl"))
    programs = ["vendrolix", "peer_fltk_bare", "peer_fltk_controls", "peer_qt6", "peer_gtk3"]
    labels = {"vendrolix": "Vendrolix", "peer_fltk_bare": "bare FLTK window",
              "peer_fltk_controls": "plain FLTK, same controls",
              "peer_qt6": "Qt 6 window", "peer_gtk3": "GTK 3 window"}
    med = {}
    for p in programs:
        rows = [r for r in startup if r["program"] == p]
        med[p] = {key: statistics.median(r[key] for r in rows)
                  for key in ("first_frame_ms", "close_to_exit_ms", "peak_rss_kib")}
        med[p]["size"] = rows[0]["size"]
        med[p]["runs"] = len(rows)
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
    w("Every figure below comes from one run of `bash bench/run.sh` (written by bench/report.py).")
    w("Machine: %s, %d cores, %s." % (cpu, os.cpu_count(), platform.platform()))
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
      "shortcut in Vendrolix: it is read as it is, without the resolver's worker thread; "
      "a name goes to the worker."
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
    w("## Start-up")
    w("")
    w("From exec to the first frame (the window mapped and its centre painted) and from "
      "WM_DELETE_WINDOW to the process's exit, on Xvfb without a window manager "
      "(bench/startup_probe.cpp); peak RSS from wait4. Median of %d runs each. The peers "
      "are built the same way from bench/peers/." % med["vendrolix"]["runs"])
    w("")
    w("| program | first frame | close to exit | peak RSS | binary size | first frame / bare FLTK | RSS / bare FLTK |")
    w("| --- | --- | --- | --- | --- | --- | --- |")
    bare = med["peer_fltk_bare"]
    for p in programs:
        m = med[p]
        w("| %s | %.1f ms | %.1f ms | %.1f MiB | %d KiB | %.2f | %.2f |" % (
            labels[p], m["first_frame_ms"], m["close_to_exit_ms"], m["peak_rss_kib"] / 1024,
            m["size"] // 1024, m["first_frame_ms"] / bare["first_frame_ms"],
            m["peak_rss_kib"] / bare["peak_rss_kib"]))
    w("")
    w("Binary sizes are of the files as built: Vendrolix stripped, as it ships; the peers "
      "unstripped but tiny, since FLTK, Qt and GTK all live in shared libraries (Vendrolix "
      "links FLTK dynamically too)." + (" The Windows build, Vendrolix.exe, is %d KiB, statically "
                                        "linked." % (win_size // 1024) if win_size else ""))
    w("")
    a11y_rows = os.path.join(results, "a11y.jsonl")
    if os.path.exists(a11y_rows):
        accessibility_section(w, read_jsonl(a11y_rows),
                              read_jsonl(os.path.join(results, "a11y_desktop.jsonl")))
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
KEPT_SECTIONS = ("## Hardening",)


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
