#!/usr/bin/env bash
# Runs the Linux and Windows suites N times in a row, as tools/test.sh runs them, to show
# that they pass every time; builds first as tools/test.sh does. Each run's log is kept in
# build/stress/. Ends with one line: "P passed, F failed" (P + F = N whole runs).
# Usage: tools/stress.sh N
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: tools/stress.sh N}
tools/test.sh build >/dev/null
jobs=$(nproc)
parallel=$(( jobs > 4 ? jobs : 4 ))
mkdir -p build/stress
passed=0
failed=0
for run in $(seq "$runs"); do
  export VENDROLIX_SUITE=stress.$$.$run
  log=$PWD/build/stress/run-$run.log
  started=$(date +%s)
  ok=yes
  {
    (cd build/linux && ctest -j "$parallel" --timeout 600 --output-on-failure) || ok=no
    (cd build/win32 && ctest -j "$parallel" --timeout 600 --output-on-failure) || ok=no
    tools/leftovers.sh "$VENDROLIX_SUITE" || ok=no
  } >"$log" 2>&1
  if [ $ok = yes ]; then
    passed=$((passed + 1))
    echo "run $run: passed in $(( $(date +%s) - started )) s"
  else
    failed=$((failed + 1))
    echo "run $run: FAILED in $(( $(date +%s) - started )) s (see $log):"
    grep -E "\*\*\*|still alive|^(FAIL|ERROR):|Error: " "$log" | head -20 | sed 's/^/  /'
  fi
done
echo "$passed passed, $failed failed"
