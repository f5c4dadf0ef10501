#!/usr/bin/env bash
# The layer check on a small tree (tests/scripts/layers_tree: platform,
# codec and source, with a test program each): it passes on the tree as it
# is, then fails on each leak planted in it, one at a time, naming it.
#
#   check_layers_test.sh <check-layers.sh> <tree> <work folder>
set -euo pipefail

check=$1
tree=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
cp -R "$tree" "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

failures=0

# run_check <expected exit code> <expected text>: builds the tree, runs the
# check and compares.
run_check() {
  local want_status=$1 want_text=$2 status=0
  if ! cmake --build "$work/build" >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "FAIL: the tree does not build"
    failures=$((failures + 1))
    return
  fi
  bash "$check" "$work/build" >"$work/check.log" 2>&1 || status=$?
  if [[ $status != "$want_status" ]] || ! grep -qF -- "$want_text" "$work/check.log"; then
    echo "FAIL: expected exit $want_status and \"$want_text\", got exit $status:"
    sed 's/^/  /' "$work/check.log"
    failures=$((failures + 1))
  fi
}

echo "case: the tree as it is"
run_check 0 "check-layers: no forbidden edge"

# Each leak: the file it is planted in, the text appended to that file, and
# what the check must say.
leaks=(
  "source/reader.cpp"
  $'#include <QtGlobal>\nvoid stop_reading() { qFatal("stop"); }'
  "source/reader.cpp (source) prints outside the log sink of platform/log.h (QMessageLogger::fatal"

  "source/reader.cpp"
  $'#include <QLoggingCategory>\nQ_LOGGING_CATEGORY(reader_log, "reader")\nvoid warn_reading() { qCWarning(reader_log) << "late"; }'
  "source/reader.cpp (source) prints outside the log sink of platform/log.h (QMessageLogger::warning"

  "platform/log.cpp"
  $'#include <codec/block.h>'
  "platform/log.cpp (platform) includes codec/block.h (codec)"

  "codec/CMakeLists.txt"
  $'target_link_libraries(vantorel_codec PUBLIC Qt6::Core)'
  "vantorel_codec (codec/CMakeLists.txt) links Qt6::Core below source/"

  "tests/codec/CMakeLists.txt"
  $'target_link_libraries(codec_tests PRIVATE vantorel_source)'
  "codec_tests (tests/codec/CMakeLists.txt) links vantorel_source (source)"

  "tests/codec/block_test.cpp"
  $'#include "tests/source/source_helper.h"'
  "tests/codec/block_test.cpp (tests of codec) includes tests/source/source_helper.h, a test helper of source"
)

for ((i = 0; i < ${#leaks[@]}; i += 3)); do
  file=${leaks[i]} text=${leaks[i + 1]} said=${leaks[i + 2]}
  echo "case: ${text%%$'\n'*} in $file"
  printf '%s\n' "$text" >>"$work/src/$file"
  run_check 1 "$said"
  cp "$tree/$file" "$work/src/$file"
done

if (( failures > 0 )); then
  echo "check_layers_test: $failures case(s) failed"
  exit 1
fi
