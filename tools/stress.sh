#!/usr/bin/env bash
# Runs the Linux, Windows and sanitized suites N times in a row, side by side as
# tools/test.sh runs them, to show that they pass every time; builds first as
# tools/test.sh does. Each run's logs are kept in build/stress/run-N/, one a suite. Ends
# with one line: "P passed, F failed" (P + F = N whole runs).
# Usage: tools/stress.sh N
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: tools/stress.sh N}
tools/test.sh build  # a line for each tree built; a failed build shows its log
source tools/suites.sh
rm -rf build/stress
passed=0
failed=0
trap stop_suites EXIT
for run in $(seq "$runs"); do
  export VENDROLIX_SUITE=stress.$$.$run
  logs=$PWD/build/stress/run-$run
  started=$(date +%s)
  suites_passed=0
  suites_failed=0
  start_suite linux build/linux "$logs" -j "$window_jobs"
  start_suite windows build/win32 "$logs" -j "$window_jobs"
  start_suite sanitized build/sanitized "$logs" -j "$window_jobs" -L hostile
  finish_suites >"$logs/summary.log"
  ok=yes
  [ "$suites_failed" -eq 0 ] || ok=no
  tools/leftovers.sh "$VENDROLIX_SUITE" >>"$logs/summary.log" 2>&1 || ok=no
  if [ $ok = yes ]; then
    passed=$((passed + 1))
    echo "run $run: passed in $(( $(date +%s) - started )) s"
  else
    failed=$((failed + 1))
    echo "run $run: FAILED in $(( $(date +%s) - started )) s (see $logs/):"
    grep -hE "\*\*\*|still alive|^(FAIL|ERROR):|Error: |FAILED" "$logs"/*.log | head -20 | sed 's/^/  /'
  fi
done
trap - EXIT
echo "$passed passed, $failed failed"
