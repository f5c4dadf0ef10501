#!/usr/bin/env bash
# Checks, on a configured and built tree, that the libraries depend on each
# other one way only:
#
#   platform <- codec, pixel, audio <- media <- container, filters <- source
#            <- settings <- engine <- queue <- cli, ui
#
# and inside ui/, whose folders are libraries of their own:
#
#   ui/kit <- ui/preview <- ui/taskeditor <- ui/app
#
# It reads what the compiler and CMake recorded rather than the sources:
#
#  - every header each object was compiled from (the compiler's dependency
#    files, as Ninja keeps them): an object of a folder may read headers of
#    its own folder and of folders on a lower rank, never of a folder on its
#    own rank or above, however it was included; the objects of tests/<folder>
#    may also read the shared helpers tests/*.h and the helpers of
#    tests/<folder> and of lower folders' tests, never those of a higher one;
#  - every library each target links (CMake's target graph), under the same
#    rule, tests' programs included;
#  - Qt: no object or target of a folder below source/ uses it, except
#    platform's Qt part (its targets named *_qt*); no folder but ui/ uses Qt
#    Widgets;
#  - the symbols each object of a library calls: no library but the console
#    program's own (cli/) prints by itself (printf and its kin, puts, the
#    standard streams, stdout/stderr, any of Qt's message macros); only the
#    log sink of platform/log.h and platform/qt_log.cpp write lines.
#
# Prints every forbidden edge and exits with 1 when there is one.
#
#   scripts/check-layers.sh <build folder>
set -euo pipefail

build=${1:?usage: check-layers.sh <build folder>}
build=$(cd "$build" && pwd -P)
[[ -f $build/build.ninja && -f $build/CMakeCache.txt ]] ||
  { echo "check-layers: $build is not a configured Ninja build" >&2; exit 2; }
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
source_dir=$(cd "$source_dir" && pwd -P)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The objects Ninja builds, then the headers each one was compiled from.
ninja -C "$build" -t targets all |
  sed -nE 's/^(.*\.o): C(XX)?_COMPILER__.*/\1/p' | sort -u >"$work/objects"
ninja -C "$build" -t deps >"$work/deps"
# Headers recorded for an object older than one of its sources may be out
# of date: every object must be newer than what it was compiled from.
(cd "$build" && awk '/^[^ ]/ && /#deps/ { obj = $1; sub(/:$/, "", obj); print obj; next } { print $1 }' "$work/deps" |
  sort -u | xargs -d '\n' stat -c '%Y %n' 2>/dev/null) >"$work/times" || true
stale=$(awk '
  FNR == 1 { file++ }
  file == 1 { time[substr($0, index($0, " ") + 1)] = $1; next }
  /^[^ ]/ && /#deps/ { obj = $1; sub(/:$/, "", obj); next }
  ($1 in time) && (obj in time) && time[$1] > time[obj] && !(obj in said) { said[obj] = 1; n++ }
  END { print n + 0 }
' "$work/times" "$work/deps")
if (( stale > 0 )); then
  echo "check-layers: $stale object(s) of $build are out of date: build the tree first" >&2
  exit 2
fi
# CMake's graph of the targets and what each links.
cmake --graphviz="$work/graph/targets.dot" "$build" >/dev/null
cp "$work/graph/targets.dot" "$work/targets.dot"
rm -rf "$work/graph"

# The objects of the libraries (not of programs), less the log sink, and
# the symbols they use that they do not define.
awk -v build="$build" -v src="$source_dir" '
  FNR == 1 { file++ }
  file == 1 && /label = / {
    match($0, /label = "[^"]*"/); name = substr($0, RSTART + 9, RLENGTH - 10)
    if ($0 ~ /shape = octagon/) static[name] = 1
    next
  }
  file == 2 && /^[^ ]/ && /#deps/ {
    obj = $1; sub(/:$/, "", obj); first = 1; next
  }
  file == 2 && first && $1 ~ /\.(c|cc|cpp|cxx)$/ && $1 !~ /cmake_pch/ {
    first = 0
    target = obj; sub(/^.*CMakeFiles\//, "", target); sub(/\.dir\/.*$/, "", target)
    folder = obj; sub(/\/?CMakeFiles\/.*$/, "", folder)
    path = $1
    if (path !~ /^\//) path = build "/" path
    if (!(target in static) || folder ~ /^(tests|bench|cli)(\/|$)/) next
    if (path ~ /\/platform\/(log|qt_log)\.cpp$/) next
    print build "/" obj
  }
' "$work/targets.dot" "$work/deps" >"$work/library-objects"
: >"$work/symbols"
if [[ -s $work/library-objects ]]; then
  xargs -a "$work/library-objects" nm -A -u -C 2>/dev/null >"$work/symbols" || true
fi

awk -v build="$build" -v src="$source_dir" '
  BEGIN {
    split("platform:0 codec:1 pixel:1 audio:1 media:2 container:3 filters:3 " \
          "source:4 settings:5 engine:6 queue:7 cli:8 ui:8", pairs, " ")
    for (i in pairs) { split(pairs[i], kv, ":"); rank[kv[1]] = kv[2] }
    split("kit:0 preview:1 taskeditor:2 app:3", pairs, " ")
    for (i in pairs) { split(pairs[i], kv, ":"); ui_rank[kv[1]] = kv[2] }
    failures = 0
  }

  function fail(text) {
    if (text in said) return
    said[text] = 1
    print "check-layers: " text > "/dev/stderr"
    failures++
  }

  # A path with its "." and ".." parts resolved.
  function clean(p,    n, parts, out, i, k) {
    n = split(p, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p "/" out[i]
    return p
  }

  # The layer of a folder or file inside the tree ("queue", "ui/kit"); empty
  # when it is no layer. tests/<layer>/... is that layer too.
  function layer_of(p,    parts, n) {
    sub(/^tests\//, "", p)
    n = split(p, parts, "/")
    if (n < 1 || !(parts[1] in rank)) return ""
    if (parts[1] != "ui") return parts[1]
    if (n >= 2 && (parts[2] in ui_rank)) return "ui/" parts[2]
    return "ui"
  }

  function top(l) { sub(/\/.*$/, "", l); return l }

  # Whether layer `from` may use layer `to`. "ui" alone (the helpers shared
  # by the tests of ui/) sits below ui/kit.
  function allowed(from, to,    a, b) {
    if (from == to) return 1
    if (top(from) == "ui" && top(to) == "ui") {
      a = from == "ui" ? -1 : ui_rank[substr(from, 4)]
      b = to == "ui" ? -1 : ui_rank[substr(to, 4)]
      return b < a
    }
    return rank[top(to)] < rank[top(from)]
  }

  function qt_allowed(l, target) {
    return rank[top(l)] >= rank["source"] || target ~ /_qt/
  }

  # The targets, their kinds and the libraries each links.
  FNR == 1 { file++ }
  file == 1 && /label = / {
    match($0, /label = "[^"]*"/); name = substr($0, RSTART + 9, RLENGTH - 10)
    if ($0 ~ /shape = octagon/) static[name] = 1
    if ($0 ~ /shape = egg/) program[name] = 1
    next
  }
  file == 1 && /->/ && /\/\/ / {
    edge = $0; sub(/^.*\/\/ /, "", edge); split(edge, ends, " -> ")
    # An edge to a program is an order of building (a test that runs it),
    # never a link.
    if (ends[2] in program) next
    links[++n_links] = ends[1] SUBSEP ends[2]
    next
  }
  file == 1 { next }

  # The objects Ninja builds.
  file == 2 { wanted[$0] = 1; next }

  # Each object with the files it was compiled from.
  file == 3 && /^[^ ]/ {
    obj = $1; sub(/:$/, "", obj)
    if (!(obj in wanted)) { obj = ""; next }
    built[obj] = 1
    if ($0 !~ /\(VALID\)/) fail(obj " is not up to date: build the tree first")
    target = obj; sub(/^.*CMakeFiles\//, "", target); sub(/\.dir\/.*$/, "", target)
    folder = obj; sub(/\/?CMakeFiles\/.*$/, "", folder)
    folder_of[target] = folder
    layer = layer_of(folder)
    testing = folder ~ /^tests\//
    first = 1
    next
  }
  file == 3 {
    if (obj == "" || layer == "") next
    path = $1
    if (path !~ /^\//) path = build "/" path
    path = clean(path)
    # The compiler may list files of its own (the sanitizers ignore list,
    # the precompiled header) before the source itself.
    if (first && path ~ /\.(c|cc|cpp|cxx)$/ && path !~ /cmake_pch/) { first = 0; source = path; sub("^" src "/", "", source); source_of[obj] = source }
    if (index(path, build "/") == 1) {
      rel = substr(path, length(build) + 2)      # made by the build (moc)
      generated = 1
    } else if (index(path, src "/") == 1) {
      rel = substr(path, length(src) + 2)
      generated = 0
    } else {
      if (path ~ /\/qt6\/QtWidgets\// && top(layer) != "ui")
        fail(source " (" layer ") uses Qt Widgets (" path ") outside ui/")
      else if (path ~ /\/qt6\// && !qt_allowed(layer, target))
        fail(source " (" layer ") uses Qt (" path ") below source/")
      next
    }
    if (!generated && rel ~ /^tests\//) {
      if (!testing) { fail(source " (" layer ") includes the test file " rel); next }
      if (rel !~ /^tests\/[^\/]*$/ && !allowed(layer, layer_of(rel)))
        fail(source " (tests of " layer ") includes " rel ", a test helper of " \
             (layer_of(rel) == "" ? "no layer" : layer_of(rel)))
      next
    }
    to = layer_of(rel)
    if (to != "" && !allowed(layer, to))
      fail(source " (" layer ") includes " rel " (" to ")")
    next
  }

  # Symbols the libraries call.
  file == 4 {
    sym = $0; sub(/^[^:]*:[ \t]*U[ \t]+/, "", sym)
    if (sym ~ /^(printf|vprintf|fprintf|vfprintf|dprintf|vdprintf|puts|fputs|putchar|putc|fputc|perror|__printf_chk|__fprintf_chk|__vprintf_chk|__vfprintf_chk|__dprintf_chk|stdout|stderr|std::cout|std::cerr|std::clog|std::wcout|std::wcerr|std::wclog|qt_message_output|qErrnoWarning|QMessageLogger::)/) {
      o = $0; sub(/:.*$/, "", o); sub("^" build "/", "", o)
      f = o; sub(/\/?CMakeFiles\/.*$/, "", f)
      fail(source_of[o] " (" layer_of(f) ") prints outside the log sink of platform/log.h (" sym ")")
    }
  }

  END {
    for (o in wanted)
      if (!(o in built)) fail(o " was never built: build the tree first")
    for (i = 1; i <= n_links; i++) {
      split(links[i], ends, SUBSEP)
      from = ends[1]; to = ends[2]
      if (!(from in folder_of)) continue
      l = layer_of(folder_of[from])
      if (l == "") continue
      where = from " (" folder_of[from] "/CMakeLists.txt)"
      if (to in folder_of) {
        t = layer_of(folder_of[to])
        if (t != "" && !allowed(l, t)) fail(where " links " to " (" t ")")
      } else if (to ~ /^Qt6?::(moc|rcc|uic)$/) {
        continue
      } else if (to ~ /^Qt6?::Widgets$/ && top(l) != "ui") {
        fail(where " links " to " outside ui/")
      } else if (to ~ /^Qt6?::/ && !qt_allowed(l, from)) {
        fail(where " links " to " below source/")
      }
    }
    if (failures > 0) {
      print "check-layers: " failures " forbidden edge(s)" > "/dev/stderr"
      exit 1
    }
    print "check-layers: no forbidden edge"
  }
' "$work/targets.dot" "$work/objects" "$work/deps" "$work/symbols"
