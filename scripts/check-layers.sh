#!/usr/bin/env bash
# Checks that the libraries depend on each other one way only:
#
#   platform <- codec, pixel, audio <- media <- container, filters <- source
#            <- settings <- queue <- cli, ui
#
# A folder may include headers of its own folder and of folders on a lower
# rank, never of a folder on its own rank or above. The same holds for the
# libraries named in its CMakeLists.txt and for its tests (tests/<folder>),
# which may also use the shared test helpers. Qt Widgets belongs to ui/ only,
# and nothing below source/ uses Qt except platform/qt_paths.*.
# Prints every forbidden edge and exits with 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [platform]=0
  [codec]=1 [pixel]=1 [audio]=1
  [media]=2
  [container]=3 [filters]=3
  [source]=4
  [settings]=5
  [queue]=6
  [cli]=7 [ui]=7
)

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

# allowed <from> <to>: whether folder <from> may use folder <to>.
allowed() {
  [[ $1 == "$2" ]] || (( ${rank[$2]} < ${rank[$1]} ))
}

sources_of() {
  find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) | sort
}

# quoted_includes <file>: "<line>:<included path>" for each #include "...".
quoted_includes() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
    sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true
}

for dir in "${!rank[@]}"; do
  [[ -d $dir ]] || continue

  # Library sources: includes by folder name only, no way around the check.
  while IFS= read -r file; do
    while IFS=: read -r line target; do
      if [[ $target == ../* ]]; then
        fail "$file:$line includes \"$target\" by a relative path"
        continue
      fi
      top=${target%%/*}
      [[ $target == */* && -n ${rank[$top]+set} ]] || continue
      allowed "$dir" "$top" || fail "$file:$line: $dir may not include \"$target\""
    done < <(quoted_includes "$file")
  done < <(sources_of "$dir")

  # Tests of the folder: the same folders, plus the test helpers.
  if [[ -d tests/$dir ]]; then
    while IFS= read -r file; do
      while IFS=: read -r line target; do
        [[ $target == */* ]] || continue
        top=${target%%/*}
        [[ $top == tests || $top == .. ]] && continue
        [[ -n ${rank[$top]+set} ]] || continue
        allowed "$dir" "$top" || fail "$file:$line: tests of $dir may not include \"$target\""
      done < <(quoted_includes "$file")
    done < <(sources_of "tests/$dir")
  fi

  # Libraries linked by the folder's CMakeLists.txt.
  if [[ -f $dir/CMakeLists.txt ]]; then
    while IFS= read -r lib; do
      top=${lib#vantorel_}
      top=${top%_qt}
      [[ -n ${rank[$top]+set} ]] || { fail "$dir/CMakeLists.txt names unknown library $lib"; continue; }
      allowed "$dir" "$top" || fail "$dir/CMakeLists.txt: $dir may not link $lib"
    done < <(grep -v '^[[:space:]]*#' "$dir/CMakeLists.txt" | grep -oE '\bvantorel_[a-z_]+\b' |
               grep -vE '^vantorel_(library|isa_sources|test|fuzzer)$' | sort -u)
    if [[ $dir != ui ]] && grep -v '^[[:space:]]*#' "$dir/CMakeLists.txt" | grep -q 'Widgets'; then
      fail "$dir/CMakeLists.txt: only ui/ may use Qt Widgets"
    fi
  fi

  # Qt stays out of the media layers.
  if (( ${rank[$dir]} < ${rank[source]} )); then
    while IFS= read -r hit; do
      [[ $hit == platform/qt_paths.* ]] && continue
      fail "$hit: Qt below source/"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' $(sources_of "$dir") /dev/null | cut -d: -f1,2)
  fi
done

if (( failures > 0 )); then
  echo "check-layers: $failures forbidden edge(s)" >&2
  exit 1
fi
echo "check-layers: no forbidden edge"
