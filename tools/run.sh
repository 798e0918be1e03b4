#!/usr/bin/env bash
# Builds Vendrolix for Linux and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh run
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DVENDROLIX_TESTS=OFF >/dev/null
cmake --build build/linux -j "$(nproc)" --target vendrolix
exec build/linux/vendrolix
