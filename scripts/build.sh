#!/usr/bin/env bash
# Release build of the programs and benchmarks (gcc, no sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=OFF "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
