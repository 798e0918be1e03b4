#!/usr/bin/env bash
# The start-up part of bench/measure.sh on its own, for comparing builds of the program
# (with and without a flag, say) without the other peers: interleaved rounds of
# startup_probe over each PROGRAM, the plain FLTK program that draws the same window and
# the bare FLTK window, on one Xvfb under openbox, as bench/startup.sh runs them. Then
# the medians, and each program's first frame over the plain FLTK program's in the same
# round. BENCH_BUILD is a tree configured with -DVENDROLIX_BENCH=ON (bench/run.sh makes
# build/bench): its probe and peers are built the same way as the program.
# Usage: tests/netns_run.sh bash bench/startup_rounds.sh BENCH_BUILD OUT_DIR ROUNDS [NAME=]PROGRAM...
set -euo pipefail
bench=$1/bench
out=$2
rounds=$3
shift 3
mkdir -p "$out"
programs=("$@" "plain_fltk=$bench/peer_fltk_window" "bare_fltk=$bench/peer_fltk_bare")
source "$(dirname "$0")/desktop.sh"
for entry in "${programs[@]}"; do
  "$bench/startup_probe" "${entry#*=}" >/dev/null 2>&1 || true  # warm the caches
done
: >"$out/startup.jsonl"
for _ in $(seq "$rounds"); do
  for entry in "${programs[@]}"; do
    program=${entry#*=}
    "$bench/startup_probe" "$program" 2>/dev/null |
      sed "s|^{|{\"program\": \"${entry%%=*}\", \"size\": $(stat -c %s "$program"), |" >>"$out/startup.jsonl"
  done
done
python3 - "$out/startup.jsonl" <<'PY'
import collections, json, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    run = json.loads(line)
    runs[run["program"]].append(run)
plain = [r["first_frame_ms"] for r in runs["plain_fltk"]]
for program, rs in runs.items():
    frames = [r["first_frame_ms"] for r in rs]
    ratios = sorted(a / b for a, b in zip(frames, plain) if a > 0 and b > 0)
    q = lambda f: ratios[int(f * (len(ratios) - 1))]
    rss = statistics.median(r["peak_rss_kib"] for r in rs) / 1024
    print("%-40s first frame %6.2f ms, per round / plain FLTK %.3f (%.3f-%.3f), peak RSS %.2f MiB, %d KiB, %d runs"
          % (program, statistics.median(frames), statistics.median(ratios), q(0.25), q(0.75), rss,
             rs[0]["size"] // 1024, len(rs)))
PY
