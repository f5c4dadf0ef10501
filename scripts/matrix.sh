#!/usr/bin/env bash
# The whole conversion matrix on a release build of VantorelCmd: every case
# of tests/matrix, with its results table written to
# $BUILD_DIR/matrix_results.tsv and .md. Extra arguments go to the test
# program (for example --gtest_filter='*hapq*').
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-matrix}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS" --target VantorelCmd matrix_tests
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$PWD/$BUILD_DIR/test-tmp/matrix-config"
status=0
VANTOREL_MATRIX=long "$BUILD_DIR/tests/matrix/matrix_tests" "$@" || status=$?
echo "Results: $BUILD_DIR/matrix_results.md"
exit $status
