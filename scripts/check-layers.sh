#!/usr/bin/env bash
# Checks that the libraries depend on each other one way only:
#
#   platform <- codec, pixel, audio <- media <- container, filters <- source
#            <- settings <- engine <- queue <- cli, ui
#
# and inside ui/, whose folders are libraries of their own:
#
#   ui/kit <- ui/preview <- ui/taskeditor <- ui/app
#
# A folder may include headers of its own folder and of folders on a lower
# rank, never of a folder on its own rank or above. The same holds for the
# libraries named in its CMakeLists.txt and for its tests (tests/<folder>),
# which may also use the shared test helpers. Qt Widgets belongs to ui/ only,
# and nothing below source/ uses Qt except platform/qt_paths.* and
# platform/qt_log.*. The libraries below cli/ and ui/ print only through the
# log sink of platform/log.h: no qDebug (or Qt's other message macros),
# printf, puts or standard streams. Prints every forbidden edge and exits
# with 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [platform]=0
  [codec]=1 [pixel]=1 [audio]=1
  [media]=2
  [container]=3 [filters]=3
  [source]=4
  [settings]=5
  [engine]=6
  [queue]=7
  [cli]=8 [ui]=8
)
# The layers inside ui/, ranked among themselves; towards the other folders
# each has the rank of ui.
declare -A ui_rank=(
  [kit]=0
  [preview]=1
  [taskeditor]=2
  [app]=3
)

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

# layer_of <path>: the layer a path inside the tree belongs to ("queue",
# "ui/kit"), empty when it is no layer's.
layer_of() {
  local top=${1%%/*}
  if [[ $top == ui ]]; then
    local rest=${1#ui/}
    local sub=${rest%%/*}
    [[ $rest == */* && -n ${ui_rank[$sub]+set} ]] && echo "ui/$sub" || echo ui
  elif [[ -n ${rank[$top]+set} ]]; then
    echo "$top"
  fi
}

# allowed <from> <to>: whether layer <from> may use layer <to>.
allowed() {
  [[ $1 == "$2" ]] && return 0
  local from_top=${1%%/*} to_top=${2%%/*}
  if [[ $from_top == ui && $to_top == ui ]]; then
    local from_sub=${1#ui/} to_sub=${2#ui/}
    [[ -n ${ui_rank[$from_sub]+set} && -n ${ui_rank[$to_sub]+set} ]] || return 1
    (( ${ui_rank[$to_sub]} < ${ui_rank[$from_sub]} ))
  else
    (( ${rank[$to_top]} < ${rank[$from_top]} ))
  fi
}

# The folders checked: every ranked folder, ui/ as its inner layers.
layers=()
for top in "${!rank[@]}"; do
  [[ $top == ui ]] || layers+=("$top")
done
for sub in "${!ui_rank[@]}"; do
  layers+=("ui/$sub")
done

sources_of() {
  find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) | sort
}

# printing_lines <file>...: "<file>:<line>:..." for each line that prints
# by itself (comments and string literals left out).
printing_lines() {
  (( $# > 0 )) || return 0
  awk '{
    line = $0
    gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
    sub(/\/\/.*$/, "", line)
    if (line ~ /(^|[^[:alnum:]_])(q(Debug|Info|Warning|Critical)[[:space:]]*\(|(std::)?(printf|vprintf|fprintf|vfprintf|puts|fputs|putchar|perror)[[:space:]]*\(|std::(cout|cerr|clog)([^[:alnum:]_]|$))/)
      print FILENAME ":" FNR ":" $0
  }' "$@"
}

# quoted_includes <file>: "<line>:<included path>" for each #include "...".
quoted_includes() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
    sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true
}

for dir in "${layers[@]}"; do
  [[ -d $dir ]] || continue

  # Library sources: includes by folder name only, no way around the check.
  while IFS= read -r file; do
    while IFS=: read -r line target; do
      if [[ $target == ../* ]]; then
        fail "$file:$line includes \"$target\" by a relative path"
        continue
      fi
      [[ $target == */* ]] || continue
      to=$(layer_of "$target")
      [[ -n $to ]] || continue
      allowed "$dir" "$to" || fail "$file:$line: $dir may not include \"$target\""
    done < <(quoted_includes "$file")
  done < <(sources_of "$dir")

  # Tests of the folder: the same folders, plus the test helpers.
  if [[ -d tests/$dir ]]; then
    while IFS= read -r file; do
      while IFS=: read -r line target; do
        [[ $target == */* ]] || continue
        top=${target%%/*}
        [[ $top == tests || $top == .. ]] && continue
        to=$(layer_of "$target")
        [[ -n $to ]] || continue
        allowed "$dir" "$to" || fail "$file:$line: tests of $dir may not include \"$target\""
      done < <(quoted_includes "$file")
    done < <(sources_of "tests/$dir")
  fi

  # Libraries linked by the folder's CMakeLists.txt.
  if [[ -f $dir/CMakeLists.txt ]]; then
    while IFS= read -r lib; do
      to=${lib#vantorel_}
      to=${to%_qt}
      [[ $to == ui_* ]] && to=ui/${to#ui_}
      to=$(layer_of "$to/")
      [[ -n $to && $to != ui ]] || { fail "$dir/CMakeLists.txt names unknown library $lib"; continue; }
      allowed "$dir" "$to" || fail "$dir/CMakeLists.txt: $dir may not link $lib"
    done < <(grep -v '^[[:space:]]*#' "$dir/CMakeLists.txt" | grep -oE '\bvantorel_[a-z_]+\b' |
               grep -vE '^vantorel_(library|isa_sources|test|fuzzer|resources)$' | sort -u)
    if [[ ${dir%%/*} != ui ]] && grep -v '^[[:space:]]*#' "$dir/CMakeLists.txt" | grep -q 'Widgets'; then
      fail "$dir/CMakeLists.txt: only ui/ may use Qt Widgets"
    fi
  fi

  # Qt stays out of the media layers.
  if (( ${rank[${dir%%/*}]} < ${rank[source]} )); then
    while IFS= read -r hit; do
      [[ $hit == platform/qt_paths.* || $hit == platform/qt_log.* ]] && continue
      fail "$hit: Qt below source/"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' $(sources_of "$dir") /dev/null | cut -d: -f1,2)
  fi

  # One log route below cli/ and ui/: comments aside, no line of the
  # libraries prints by itself but the programs' sink, which hands debug
  # lines to Qt's debug output.
  if (( ${rank[${dir%%/*}]} < ${rank[cli]} )); then
    while IFS= read -r hit; do
      [[ $hit == platform/qt_log.cpp:* ]] && continue
      fail "${hit%%:*}:$(cut -d: -f2 <<<"$hit"): prints outside the log sink of platform/log.h"
    done < <(printing_lines $(sources_of "$dir"))
  fi
done

if (( failures > 0 )); then
  echo "check-layers: $failures forbidden edge(s)" >&2
  exit 1
fi
echo "check-layers: no forbidden edge"
