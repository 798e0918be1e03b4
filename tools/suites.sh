# The test suites side by side, as tools/test.sh and tools/stress.sh run them: each suite
# is one ctest in a session of its own, its output in a log of its own, a line for each
# suite when it ends and its whole log when it fails. Sourced by those two, not run.

# How many tests each suite runs at once, from the processors this shell may use (nproc
# follows taskset). The window tests mostly wait, on the window or on the scripted
# service, so a large machine runs as many at once in each suite as it has processors; a
# small one runs two a suite, as many as two processors carry with a fuzz target beside
# them. A fuzz target keeps a processor busy for the whole of its run: two thirds of the
# processors at most, at a lower priority (fuzz_nice), so that the window tests, whose
# limits are waited out against the clock, get a processor when they wake.
cores=$(nproc)
if [ "$cores" -ge 8 ]; then
  window_jobs=$cores
else
  window_jobs=2
fi
fuzz_jobs=$(( cores * 2 / 3 > 1 ? cores * 2 / 3 : 1 ))
fuzz_nice=10

suite_names=()
suite_logs=()
suite_started=()
suite_pids=()
declare -A suite_running=()  # pid -> index, for the suites not yet waited for
suites_passed=0
suites_failed=0

# start_suite NAME BUILD_DIR LOG_DIR [CTEST_ARG...]: starts the suite and returns at once;
# with suite_nice=N set, at that niceness. A test that hangs fails after ten minutes, as
# one that fails does, rather than after ctest's default of 25.
start_suite() {
  local name=$1 dir=$2 logs=$3
  shift 3
  mkdir -p "$logs"
  local log=$logs/$name.log
  # setsid: the suite's ctest leads a session of its own, which stop_suites ends whole.
  (cd "$dir" && exec setsid nice -n "${suite_nice:-0}" ctest --timeout 600 --output-on-failure "$@") \
    >"$log" 2>&1 &
  suite_running[$!]=${#suite_names[@]}
  suite_pids+=("$!")
  suite_names+=("$name")
  suite_logs+=("$log")
  suite_started+=("$(date +%s)")
}

# finish_suites: waits for every suite started, saying how each went as it ends; counts
# them in suites_passed and suites_failed.
finish_suites() {
  local pid status index name log line
  while [ ${#suite_running[@]} -gt 0 ]; do
    status=0
    wait -n -p pid "${!suite_running[@]}" || status=$?
    index=${suite_running[$pid]}
    unset "suite_running[$pid]"
    name=${suite_names[$index]}
    log=${suite_logs[$index]}
    line=$(grep -E "tests passed|No tests were found" "$log" | tail -1 || true)
    if [ "$status" -eq 0 ]; then
      suites_passed=$((suites_passed + 1))
    else
      suites_failed=$((suites_failed + 1))
      echo "===== $name failed: its log, $log ====="
      cat "$log"
      echo "===== end of $name's log ====="
      line="FAILED (exit $status): ${line:-no summary from ctest}"
    fi
    echo "$name: $line ($(( $(date +%s) - suite_started[index] )) s; log $log)"
  done
}

# stop_suites: ends the suites still running, for a run that stops early.
stop_suites() {
  local pid
  for pid in "${!suite_running[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${!suite_running[@]}"; do
    wait "$pid" 2>/dev/null || true
    unset "suite_running[$pid]"
  done
}
