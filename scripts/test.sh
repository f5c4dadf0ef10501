#!/usr/bin/env bash
# Configures and builds everything (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer), checks the layering of the libraries on what
# that build recorded, then runs every test, with a short run of each
# libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}

if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  # Paths taken relative to the clone, so that another clone of the tree
  # (CI's fresh one) finds what this machine compiled before.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # What ccache needs to keep sources compiled with a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

# Line tables are enough for the sanitizers' stack traces and keep the build
# tree about a third of its size with full debug information. Precompiled
# headers spare each source most of the time it spends in the headers of Qt,
# GoogleTest and the standard library (VANTOREL_PCH=OFF to do without).
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTOREL_SANITIZE=ON -DVANTOREL_FUZZ=ON -DVANTOREL_TESTS=ON -DVANTOREL_BENCH=ON \
  -DVANTOREL_PCH=${VANTOREL_PCH:-ON}
cmake --build "$BUILD_DIR" -j "$JOBS"
bash scripts/check-layers.sh "$BUILD_DIR"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
