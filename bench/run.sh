#!/usr/bin/env bash
# The benchmarks, one command: builds Vendrolix and its peers, measures the lookup and
# the start-up, runs the long soaks, and writes docs/PERFORMANCE.md with its plot.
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
# Everything on loopback, in a network namespace of its own.
tests/netns_run.sh bash bench/measure.sh build/bench "$out" build/bench-plain/vendrolix
python3 bench/report.py "$out" docs build/win32/Vendrolix.exe
echo "wrote docs/PERFORMANCE.md"
