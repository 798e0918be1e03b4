#!/usr/bin/env bash
# The start-up part of bench/measure.sh on its own, for comparing builds of the program
# (with and without a flag, say) without building the peers: interleaved rounds of
# startup_probe over each PROGRAM on one Xvfb, then the medians. Builds its probe and a
# bare FLTK window into OUT_DIR, with the compiler's defaults.
# Usage: tests/netns_run.sh bash bench/startup_rounds.sh OUT_DIR ROUNDS PROGRAM...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rounds=$2
shift 2
mkdir -p "$out"
g++ -O3 -std=c++20 -o "$out/startup_probe" "$here/startup_probe.cpp" -lX11 -lXdamage
g++ -O3 -std=c++20 -o "$out/peer_fltk_bare" "$here/peers/fltk_bare.cpp" -lfltk -lX11
programs=("$@" "$out/peer_fltk_bare")
exec 3< <(exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r display <&3
export DISPLAY=:$display
for program in "${programs[@]}"; do
  "$out/startup_probe" "$program" >/dev/null 2>&1 || true  # warm the caches
done
: >"$out/startup.jsonl"
for _ in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    "$out/startup_probe" "$program" 2>/dev/null |
      sed "s|^{|{\"program\": \"$program\", \"size\": $(stat -c %s "$program"), |" >>"$out/startup.jsonl"
  done
done
python3 - "$out/startup.jsonl" "$out/peer_fltk_bare" <<'PY'
import collections, json, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    run = json.loads(line)
    runs[run["program"]].append(run)
bare = statistics.median(r["first_frame_ms"] for r in runs[sys.argv[2]])
for program, rs in runs.items():
    frame = statistics.median(r["first_frame_ms"] for r in rs)
    rss = statistics.median(r["peak_rss_kib"] for r in rs) / 1024
    print("%-60s first frame %6.2f ms (%.2f x bare FLTK), peak RSS %.2f MiB, %d KiB, %d runs"
          % (program, frame, frame / bare, rss, rs[0]["size"] // 1024, len(rs)))
PY
