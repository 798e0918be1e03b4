#!/usr/bin/env bash
# Builds everything and runs every test: unit, end to end, fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)
werror=OFF
[ -n "${CI:-}" ] && werror=ON

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=ON -DVENDROLIX_WERROR=$werror >/dev/null
cmake --build build/linux -j "$jobs"
CXX=clang++ cmake -S . -B build/fuzz -DVENDROLIX_FUZZ=ON -DVENDROLIX_WERROR=$werror >/dev/null
cmake --build build/fuzz -j "$jobs"

status=0
(cd build/linux && ctest -j "$jobs" --output-on-failure) || status=1
(cd build/fuzz && ctest --output-on-failure) || status=1
exit $status
