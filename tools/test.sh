#!/usr/bin/env bash
# Builds everything and runs every test: unit, end to end, fuzz; then shows that nothing
# the tests started is still running. `tools/test.sh build` only sets up and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)
werror=OFF
[ -n "${CI:-}" ] && werror=ON

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=ON -DVENDROLIX_WERROR=$werror >/dev/null
cmake --build build/linux -j "$jobs"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVENDROLIX_TESTS=ON -DVENDROLIX_WERROR=$werror \
  -DVENDROLIX_HOST_RESOURCE_COMPILER="$PWD/build/linux/resource_compiler" >/dev/null
cmake --build build/win32 -j "$jobs"
CXX=clang++ cmake -S . -B build/fuzz -DVENDROLIX_FUZZ=ON -DFUZZ_SECONDS=60 -DVENDROLIX_WERROR=$werror >/dev/null
cmake --build build/fuzz -j "$jobs"
[ "${1:-}" = build ] && exit 0

# Every process the tests start carries this mark, so that tools/leftovers.sh can tell
# them from the rest of the machine.
export VENDROLIX_SUITE=test.$$
# The window tests are paced by a person's speed, not by the processor: run more of
# them at once than there are cores.
parallel=$(( jobs > 4 ? jobs : 4 ))
# A test that hangs fails after ten minutes, as one that fails does, rather than after
# ctest's default of 25.
status=0
(cd build/linux && ctest -j "$parallel" --timeout 600 --output-on-failure) || status=1
(cd build/win32 && ctest -j "$parallel" --timeout 600 --output-on-failure) || status=1
(cd build/fuzz && ctest --timeout 600 --output-on-failure) || status=1
tools/leftovers.sh "$VENDROLIX_SUITE" || status=1
exit $status
