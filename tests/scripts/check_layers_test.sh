#!/usr/bin/env bash
# The layer check on a small tree (tests/scripts/layers_tree: platform,
# codec and source, with a test program each): it passes on the tree as it
# is, then fails on each leak planted in it, one at a time, naming it: a
# print by Qt's macros, an upward include, upward links of a library and of
# a test program, a library linking Qt below source/, a test helper of a
# higher layer, a call of a higher layer's function through a declaration
# of its own, from the library's own objects and from those of an OBJECT
# library it takes in, a header generated from a higher layer's, the
# err/warn family, raw writes to standard error by number and through a
# variable, and Qt message streams made by hand with a level, written out or
# in a variable.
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
# what the check must say; a leak whose text is empty goes on to the next
# line of the table, planted with it.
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

  "codec/CMakeLists.txt"
  $'target_link_libraries(vantorel_codec PUBLIC vantorel_source)'
  "vantorel_codec (codec/CMakeLists.txt) links vantorel_source (source)"

  "tests/codec/CMakeLists.txt"
  $'target_link_libraries(codec_tests PRIVATE vantorel_source)'
  "codec_tests (tests/codec/CMakeLists.txt) links vantorel_source (source)"

  "tests/codec/block_test.cpp"
  $'#include "tests/source/source_helper.h"'
  "tests/codec/block_test.cpp (tests of codec) includes tests/source/source_helper.h, a test helper of source"

  "codec/tally.cpp"
  $'int read_blocks(int count);\nint tally_read() { return read_blocks(2); }'
  "codec/tally.cpp (codec) calls read_blocks(int), defined in source/reader.cpp (source)"

  # The same call from an OBJECT library whose objects the codec library
  # takes in.
  "codec/CMakeLists.txt"
  $'set_property(TARGET vantorel_codec PROPERTY SOURCES block.cpp)\nadd_library(codec_tally OBJECT tally.cpp)\ntarget_link_libraries(vantorel_codec PRIVATE codec_tally)'
  ""
  "codec/tally.cpp"
  $'int read_blocks(int count);\nint tally_read() { return read_blocks(2); }'
  "codec/tally.cpp (codec) calls read_blocks(int), defined in source/reader.cpp (source)"

  "codec/CMakeLists.txt"
  $'add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/reader_copy.h\n  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/source/reader.h ${CMAKE_CURRENT_BINARY_DIR}/reader_copy.h\n  DEPENDS ${PROJECT_SOURCE_DIR}/source/reader.h)\ntarget_sources(vantorel_codec PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/reader_copy.h)\nset_source_files_properties(tally.cpp PROPERTIES COMPILE_OPTIONS "-include;${CMAKE_CURRENT_BINARY_DIR}/reader_copy.h")'
  "codec/tally.cpp (codec) includes codec/reader_copy.h, made from source/reader.h (source)"

  "codec/tally.cpp"
  $'#include <err.h>\nvoid tally_warn() { warnx("tally"); }'
  "codec/tally.cpp (codec) prints outside the log sink of platform/log.h (warnx)"

  "source/reader.cpp"
  $'#include <unistd.h>\nvoid say_reading() { if (::write(2, "read\\n", 5) < 0) return; }'
  "source/reader.cpp (source) writes to descriptor 2 by itself, line 12"

  "source/reader.cpp"
  $'#include <unistd.h>\nvoid say_reading()\n{\n    const int fd = 2;\n    if (write(fd, "read\\n", 5) < 0)\n        return;\n}'
  "source/reader.cpp (source) writes to descriptor 2 by itself through fd, line 15"

  "source/reader.cpp"
  $'#include <QDebug>\nvoid note_reading() { QDebug(QtWarningMsg) << "late"; }'
  "source/reader.cpp (source) prints outside the log sink of platform/log.h (QDebug(QtMsgType), line 12)"

  "source/reader.cpp"
  $'#include <QDebug>\nvoid note_reading(QtMsgType level) { QDebug(level) << "late"; }'
  "source/reader.cpp (source) prints outside the log sink of platform/log.h (QDebug(QtMsgType), line 12)"
)

planted=()
for ((i = 0; i < ${#leaks[@]}; i += 3)); do
  file=${leaks[i]} text=${leaks[i + 1]} said=${leaks[i + 2]}
  printf '%s\n' "$text" >>"$work/src/$file"
  planted+=("$file")
  if [[ -z $said ]]; then
    echo "with: ${text%%$'\n'*} in $file"
    continue
  fi
  echo "case: ${text%%$'\n'*} in $file"
  run_check 1 "$said"
  for file in "${planted[@]}"; do cp "$tree/$file" "$work/src/$file"; done
  planted=()
done

if (( failures > 0 )); then
  echo "check_layers_test: $failures case(s) failed"
  exit 1
fi
