#!/usr/bin/env bash
# Builds everything and runs every test: unit, end to end (Linux, and Windows under Wine),
# fuzz, and the hostile tables again on a build under AddressSanitizer and
# UndefinedBehaviorSanitizer; then shows that nothing the tests started is still running.
# The suites run side by side, each into a log of its own in build/logs/ (shown in full
# when it fails), with a line for each as it ends. docs/TESTING.md says what runs beside
# what. `tools/test.sh build` only sets up and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
source tools/suites.sh
werror=OFF
[ -n "${CI:-}" ] && werror=ON
logs=$PWD/build/logs
rm -rf "$logs"
mkdir -p "$logs"
build_only=no
[ "${1:-}" = build ] && build_only=yes

# Every process the tests start carries this mark, so that tools/leftovers.sh can tell
# them from the rest of the machine.
export VENDROLIX_SUITE=test.$$
trap stop_suites EXIT

# build NAME SOURCE_ARGS...: configures and builds build/NAME, its output in a log; the
# log is shown when either fails. With build_target=T set, only that target.
build() {
  local name=$1
  shift
  local log=$logs/build-$name.log started
  started=$(date +%s)
  if ! { cmake -S . -B "build/$name" -DVENDROLIX_WERROR=$werror "$@" &&
         cmake --build "build/$name" -j "$cores" \
           ${build_target:+--target "$build_target"}; } >"$log" 2>&1; then
    echo "===== building $name failed: its log, $log ====="
    cat "$log"
    return 1
  fi
  echo "built $name${build_target:+ ($build_target)} ($(( $(date +%s) - started )) s)"
}

# The fuzz targets run for a fixed time each, the longest suite: their build comes first
# and their suite starts while the rest builds.
CXX=clang++ build fuzz -DVENDROLIX_FUZZ=ON -DFUZZ_SECONDS=60
[ $build_only = no ] && suite_nice=$fuzz_nice start_suite fuzz build/fuzz "$logs" -j "$fuzz_jobs"
# The sanitized build needs nothing of the others: it builds from here on, beside them. The
# Windows build takes the Linux build's resource compiler, built first on its own, and
# builds beside the rest of the Linux tree. The window suites start together once every
# tree is built: the window tests wait their limits out against the clock, and a machine
# still compiling made a screen reader's event under Wine come too late.
build sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENDROLIX_TESTS=ON \
  -DVENDROLIX_SANITIZE=ON &
building=($!)
linux=(-DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=ON)
if ! build_target=resource_compiler build linux "${linux[@]}"; then
  kill "${building[@]}" 2>/dev/null
  exit 1
fi
build win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVENDROLIX_TESTS=ON -DVENDROLIX_HOST_RESOURCE_COMPILER="$PWD/build/linux/resource_compiler" &
building+=($!)
build linux "${linux[@]}" &
building+=($!)
build_status=0
for pid in "${building[@]}"; do
  wait "$pid" || build_status=1
done
[ $build_status -eq 0 ] || exit 1
[ $build_only = yes ] && exit 0

start_suite linux build/linux "$logs" -j "$window_jobs"
start_suite windows build/win32 "$logs" -j "$window_jobs"
start_suite sanitized build/sanitized "$logs" -j "$window_jobs" -L hostile

finish_suites
trap - EXIT
left=0
tools/leftovers.sh "$VENDROLIX_SUITE" || left=1
# The closing line, which CI reads: the suites and the check for leftovers.
echo "$((suites_passed + 1 - left)) passed, $((suites_failed + left)) failed" \
  "(the suites $(IFS=,; echo "${suite_names[*]}"), and nothing left running)"
[ "$suites_failed" -eq 0 ] && [ $left -eq 0 ]
