#!/usr/bin/env bash
# The benchmarks, one command: builds Vendrolix and its peers, measures the lookup and
# the start-up, runs the long soaks and the long fuzzing, and writes docs/PERFORMANCE.md
# with its plot.
# Usage: bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
tools/setup.sh bench
jobs=$(nproc)
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_BENCH=ON -DVENDROLIX_TESTS=ON >/dev/null
cmake --build build/bench -j "$jobs"
# The same program with the accessibility layer left out, for the layer's cost.
cmake -S . -B build/bench-plain -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=OFF -DVENDROLIX_A11Y=OFF >/dev/null
cmake --build build/bench-plain -j "$jobs" --target vendrolix
out=build/bench/results
rm -rf "$out"
mkdir -p "$out"
# Everything on loopback, in a network namespace of its own. Each measurement script
# takes the build tree and the results folder; bench/report.py reads what they leave.
uptime >"$out/load.txt"  # the machine's load beside the figures, at the start and the end
measurements=("bench/measure.sh build/bench $out build/bench-plain/vendrolix")
for m in "${measurements[@]}"; do
  # shellcheck disable=SC2086  # each entry is a command line
  tests/netns_run.sh bash $m
done
# What a screen reader user waits for: Orca's first speech at the start, beside GTK 3, and a
# word query on a 1 MiB body. Each script makes its own namespaces.
bench/orca_start.sh build/bench/vendrolix >"$out/orca_start.txt"
bench/a11y_text_query.sh build/bench/vendrolix >"$out/a11y_text_query.txt"

# Fuzzing long enough to mean something: the reply reader for ten minutes (FUZZ_SECONDS,
# shortened only to try this script) under the sanitizers, on a corpus that grows from the
# committed seeds. The tree is the test command's fuzz tree. Inputs stay under 2 KiB: the
# line and body limits lie far beyond that (the reply tables test them), and longer inputs
# only slow the run down.
CXX=clang++ cmake -S . -B build/fuzz -DVENDROLIX_FUZZ=ON -DFUZZ_SECONDS=60 >/dev/null
cmake --build build/fuzz -j "$jobs" --target reply_reader_fuzz
corpus=$out/fuzz-corpus
mkdir -p "$corpus" "$out/fuzz-found"
cp tests/fuzz/corpus/* "$corpus/"
fuzz_status=0
UBSAN_OPTIONS=halt_on_error=1 build/fuzz/tests/fuzz/reply_reader_fuzz \
  -max_total_time="${FUZZ_SECONDS:-600}" -max_len=2048 -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 \
  -artifact_prefix="$out/fuzz-found/" "$corpus" >"$out/fuzz.txt" 2>&1 || fuzz_status=$?
echo "exit status: $fuzz_status" >>"$out/fuzz.txt"
uptime >>"$out/load.txt"

python3 bench/report.py "$out" docs build/win32/Vendrolix.exe
echo "wrote docs/PERFORMANCE.md"
exit $fuzz_status
