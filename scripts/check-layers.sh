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
#    own rank or above, however it was included (a header a custom command
#    of the build makes is of the layer of what it is made from); the
#    objects of tests/<folder>
#    may also read the shared helpers tests/*.h and the helpers of
#    tests/<folder> and of lower folders' tests, never those of a higher one;
#  - every library each target links (CMake's target graph), under the same
#    rule, tests' programs included;
#  - Qt: no object or target of a folder below source/ uses it, except
#    platform's Qt part (its targets named *_qt*); no folder but ui/ uses Qt
#    Widgets;
#  - the symbols each object of a library uses and does not define: where the
#    libraries define one, a definition is of its own rank or below, however
#    it was declared. A library's objects are those its archive is made of
#    (its link step in build.ninja), the objects of OBJECT libraries it takes
#    in included, each of the library's layer;
#  - printing: no library but the console program's own (cli/) prints by
#    itself (printf and its kin, puts, the err/warn family, the standard
#    streams, stdout/stderr, any of Qt's message macros, by their symbols;
#    by the text of the files, write() to descriptor 1 or 2, given as a
#    number, a name or a variable the same file sets to one of them, and a
#    QDebug made from anything but the address of the text it fills, a
#    level in any form); only the log sink of platform/log.h and
#    platform/qt_log.cpp write lines.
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

# The objects each static library takes in, as the archive's link step in
# build.ninja lists them: its own and those of the OBJECT libraries it takes
# in, wherever they are compiled. Each object is of the layer of the folder
# of the library that takes it in (`object library folder` per line).
awk '
  /\$$/ { line = line substr($0, 1, length($0) - 1); next }
  { line = line $0; whole = line; line = "" }
  whole ~ /^build / {
    members = ""; archive = 0
    rest = whole; sub(/^build /, "", rest)
    rest = substr(rest, index(rest, ": ") + 2)
    sub(/ \|\|.*$/, "", rest); sub(/ \| .*$/, "", rest)
    n = split(rest, part, " ")
    if (part[1] !~ /^C(XX)?_STATIC_LIBRARY_LINKER__/) next
    archive = 1
    for (i = 2; i <= n; i++)
      if (part[i] ~ /\.o$/) members = members " " part[i]
    next
  }
  archive && whole ~ /^  OBJECT_DIR = / {
    archive = 0
    dir = whole; sub(/^  OBJECT_DIR = /, "", dir)
    library = dir; sub(/^.*CMakeFiles\//, "", library); sub(/\.dir$/, "", library)
    folder = dir; sub(/\/?CMakeFiles\/.*$/, "", folder)
    if (folder == "") folder = "."
    n = split(members, m, " ")
    for (i = 1; i <= n; i++) print m[i], library, folder
  }
' "$build/build.ninja" >"$work/members"

# The objects of the libraries (not of programs): all of them for the calls
# between libraries; less those of the console program's own and the log
# sink for printing, with the files of the tree each was compiled from.
awk -v build="$build" -v src="$source_dir" -v work="$work" '
  FNR == 1 { file++ }
  file == 1 {
    if ($3 ~ /^(tests|bench)(\/|$)/) next
    member[$1] = 1
    if ($3 !~ /^cli(\/|$)/) printing_member[$1] = 1
    next
  }
  file == 2 && /^[^ ]/ && /#deps/ {
    obj = $1; sub(/:$/, "", obj); first = 1; printing = 0; next
  }
  file == 2 && first && $1 ~ /\.(c|cc|cpp|cxx)$/ && $1 !~ /cmake_pch/ {
    first = 0
    path = $1
    if (path !~ /^\//) path = build "/" path
    if (!(obj in member)) next
    print build "/" obj > (work "/layer-objects")
    if (!(obj in printing_member) || path ~ /\/platform\/(log|qt_log)\.cpp$/) next
    print build "/" obj > (work "/library-objects")
    printing = 1
  }
  # The files of the tree (not of the build, which may sit inside it) the
  # object was compiled from, their paths resolved.
  file == 2 && printing && /^ / {
    path = $1
    if (path !~ /^\//) path = build "/" path
    n = split(path, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      kept[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path "/" kept[i]
    if (index(path, src "/") != 1 || index(path, build "/") == 1 || (path in listed)) next
    listed[path] = 1
    print path > (work "/library-files")
  }
' "$work/members" "$work/deps"
: >"$work/symbols" >"$work/definitions" >"$work/text-findings"
if [[ -s $work/library-objects ]]; then
  xargs -a "$work/library-objects" nm -A -u -C 2>/dev/null >"$work/symbols" || true
fi
# Every library's symbols, as the linker sees them (not demangled).
if [[ -s $work/layer-objects ]]; then
  xargs -a "$work/layer-objects" nm -A -P 2>/dev/null >"$work/definitions" || true
fi
# What no symbol shows, in the text of the files (a line per finding: file,
# line, what): a raw write to standard output or error, by its number, its
# name or a variable the same file sets to one of them (`fd = 2`, `fd{2}`,
# `fd = dup(2)`); and a Qt message stream made by hand, whose constructors
# are inline: a QDebug made from anything but the address of the text or
# device it fills (`QDebug(&text)` is the one allowed form), so from a level
# however it is given (`QDebug(QtWarningMsg)`, `QDebug(level)`,
# `QDebug stream{type}`, `std::make_unique<QDebug>(level)`).
if [[ -s $work/library-files ]]; then
  xargs -d '\n' -a "$work/library-files" awk '
    # "1" or "2" for a text that begins with standard output or error.
    function standard(v) {
      if (v ~ /^(1|STDOUT_FILENO|fileno[[:space:]]*\([[:space:]]*stdout)([^A-Za-z0-9_]|$)/) return "1"
      if (v ~ /^(2|STDERR_FILENO|fileno[[:space:]]*\([[:space:]]*stderr)([^A-Za-z0-9_]|$)/) return "2"
      return ""
    }
    # The raw writes of a file through a variable, once the whole file (and
    # so what it sets each variable to) was read.
    function flush(    i) {
      for (i = 1; i <= n_calls; i++)
        if (call_name[i] in descriptor)
          print call_file[i] "\t" call_line[i] "\twrite\t" descriptor[call_name[i]] "\t" call_name[i]
      n_calls = 0
      split("", descriptor)
    }
    # The argument a QDebug is made from, at `rest` (just past its bracket):
    # reported unless it is an address or the parameters of a function
    # returning a QDebug.
    function debug_argument(rest, where) {
      sub(/^[[:space:]]*/, "", rest)
      if (rest == "") { pending_debug = where; return }
      if (rest ~ /^[&)}]/) return
      if (rest ~ /^(const[[:space:]]+)?[A-Za-z_][A-Za-z0-9_:<>]*[[:space:]&*]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[,)=]/) return
      print where "\tqdebug"
    }
    FNR == 1 { flush(); pending_debug = "" }
    {
      text = $0
      where = FILENAME "\t" FNR
      if (pending_debug != "") {
        rest = text; sub(/^[[:space:]]*/, "", rest)
        if (rest != "") {
          w = pending_debug; pending_debug = ""
          if (rest !~ /^[&)}]/) print w "\tqdebug"
        }
      }
      # Variables set to a standard descriptor.
      rest = text
      while (match(rest, /[A-Za-z_][A-Za-z0-9_]*[[:space:]]*(=|\{|\()[[:space:]]*(dup[[:space:]]*\([[:space:]]*)?(1|2|STDOUT_FILENO|STDERR_FILENO|fileno[[:space:]]*\([[:space:]]*std(out|err)[[:space:]]*\))[[:space:]]*\)?[[:space:]]*[;,)}]/)) {
        found = substr(rest, RSTART, RLENGTH)
        before = RSTART > 1 ? substr(rest, RSTART - 1, 1) : ""
        rest = substr(rest, RSTART + RLENGTH)
        name = found; sub(/[^A-Za-z0-9_].*$/, "", name)
        value = found; sub(/^[A-Za-z0-9_]*[[:space:]]*[={(][[:space:]]*/, "", value)
        sub(/^dup[[:space:]]*\([[:space:]]*/, "", value)
        if (before ~ /[=!<>]/ || name ~ /^(write|writev|pwrite|pwrite64|dup|if|while|return)$/) continue
        if (standard(value) != "") descriptor[name] = standard(value)
      }
      # Raw writes by the C function (not a member nor a function of a
      # class): to a number or name, or to a variable.
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_.>])(write|writev|pwrite|pwrite64)[[:space:]]*\([[:space:]]*[^,()]*(\([^()]*\))?[^,()]*,/)) {
        arg = substr(rest, RSTART, RLENGTH)
        qualified = substr(rest, 1, RSTART) ~ /[A-Za-z0-9_>][[:space:]]*::$/
        rest = substr(rest, RSTART + RLENGTH)
        if (qualified) continue
        sub(/^[^A-Za-z]*/, "", arg); sub(/^[A-Za-z0-9]+[[:space:]]*\([[:space:]]*/, "", arg)
        sub(/[[:space:]]*,$/, "", arg)
        if (arg ~ /^(1|2|STDOUT_FILENO|STDERR_FILENO|fileno[[:space:]]*\([[:space:]]*std(out|err)[[:space:]]*\))$/) {
          print where "\twrite\t" standard(arg)
          continue
        }
        if (arg ~ /^[A-Za-z_][A-Za-z0-9_]*((\.|->|::)[A-Za-z_][A-Za-z0-9_]*)*$/) {
          name = arg; sub(/^.*(\.|->|::)/, "", name)
          n_calls++; call_file[n_calls] = FILENAME; call_line[n_calls] = FNR; call_name[n_calls] = name
        }
      }
      # Qt message streams made by hand.
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_])QDebug[[:space:]]*(>[[:space:]]*)?[({]/)) {
        after = substr(rest, RSTART + RLENGTH)
        rest = after
        debug_argument(after, where)
      }
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_])QDebug[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[({]/)) {
        after = substr(rest, RSTART + RLENGTH)
        rest = after
        debug_argument(after, where)
      }
    }
    END { flush() }
  ' >"$work/text-findings" || true
fi
# The headers a custom command of the build makes, with what each is made
# from (`build outputs: rule inputs | implicit inputs || order-only`).
awk '
  /\$$/ { line = line substr($0, 1, length($0) - 1); next }
  { line = line $0; whole = line; line = "" }
  whole !~ /^build / { next }
  {
    sub(/^build /, "", whole)
    colon = index(whole, ": ")
    outs = substr(whole, 1, colon - 1); ins = substr(whole, colon + 2)
    sub(/ \|\|.*$/, "", ins); gsub(/ \| /, " ", ins); gsub(/ \| /, " ", outs)
    n = split(ins, in_list, " ")
    m = split(outs, out_list, " ")
    if (in_list[1] != "CUSTOM_COMMAND") next
    for (i = 1; i <= m; i++)
      for (j = 2; j <= n; j++) print out_list[i], in_list[j]
  }
' "$build/build.ninja" >"$work/made-from"

awk -v build="$build" -v src="$source_dir" -v work="$work" -v made="$work/made-from" -v members="$work/members" '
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

  # The files of the tree a generated file is made from, by way of the
  # files of the build it is made from in turn, as " path path".
  function made_of(p, depth,    out, i, n, parts, q) {
    if (depth > 8 || !(p in made_from)) return ""
    out = ""
    n = split(made_from[p], parts, " ")
    for (i = 1; i <= n; i++) {
      q = parts[i]
      if (index(q, src "/") == 1) out = out " " substr(q, length(src) + 2)
      else if (index(q, build "/") == 1) out = out made_of(q, depth + 1)
    }
    return out
  }

  function demangle(sym,    cmd, out) {
    if (sym !~ /^_Z/) return sym
    cmd = "c++filt -- \"" sym "\""
    cmd | getline out
    close(cmd)
    return out == "" ? sym : out
  }

  # The layer of an object of the build ("queue/CMakeFiles/...o"): that of
  # the library taking it in, else of its folder.
  function object_layer(o,    f) {
    if (o in owner) return owner[o]
    f = o; sub(/\/?CMakeFiles\/.*$/, "", f)
    return layer_of(f)
  }

  function qt_allowed(l, target) {
    return rank[top(l)] >= rank["source"] || target ~ /_qt/
  }

  # What each file made by a custom command is made from.
  FILENAME == made {
    out = $1; if (out !~ /^\//) out = build "/" out
    from = $2; if (from !~ /^\//) from = build "/" from
    made_from[clean(out)] = made_from[clean(out)] " " clean(from)
    next
  }

  # The objects each library takes in: of its layer, an object of an OBJECT
  # library included; one taken in by libraries of two layers is of the
  # lower one.
  FILENAME == members {
    l = layer_of($3)
    if (l != "" && (!($1 in owner) || allowed(owner[$1], l))) owner[$1] = l
    next
  }

  # The targets, their kinds and the libraries each links. (An empty file is
  # never read: the later ones are known by their names.)
  FNR == 1 {
    file++
    if (FILENAME == work "/symbols") file = 4
    else if (FILENAME == work "/definitions") file = definitions_read++ ? 6 : 5
    else if (FILENAME == work "/text-findings") file = 7
  }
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
    layer = (obj in owner) ? owner[obj] : layer_of(folder)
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
    # A generated file is of the layer of what it is made from.
    if (generated) {
      n_from = split(made_of(path, 0), from_list, " ")
      for (i = 1; i <= n_from; i++) {
        to = layer_of(from_list[i])
        if (to != "" && !allowed(layer, to))
          fail(source " (" layer ") includes " rel ", made from " from_list[i] " (" to ")")
      }
    }
    next
  }

  # Symbols the libraries call: none that prints by itself. C names whole,
  # C++ ones (demangled) by their beginning.
  file == 4 {
    sym = $0; sub(/^[^:]*:[ \t]*[Uwv][ \t]+/, "", sym)
    if (sym ~ /^(printf|vprintf|fprintf|vfprintf|dprintf|vdprintf|wprintf|vwprintf|fwprintf|vfwprintf|puts|fputs|fputs_unlocked|putchar|putchar_unlocked|putc|putc_unlocked|fputc|fputc_unlocked|putwchar|putwc|fputwc|fputws|perror|psignal|psiginfo|herror|err|errx|verr|verrx|warn|warnx|vwarn|vwarnx|error|error_at_line|__printf_chk|__fprintf_chk|__vprintf_chk|__vfprintf_chk|__dprintf_chk|__vdprintf_chk|__wprintf_chk|__fwprintf_chk|__vwprintf_chk|__vfwprintf_chk|stdout|stderr)$/ ||
        sym ~ /^(std::cout|std::cerr|std::clog|std::wcout|std::wcerr|std::wclog|qt_message_output\(|qErrnoWarning\(|QMessageLogger::)/) {
      o = $0; sub(/:.*$/, "", o); sub("^" build "/", "", o)
      fail(source_of[o] " (" object_layer(o) ") prints outside the log sink of platform/log.h (" sym ")")
    }
    next
  }

  # The symbols each library defines (first reading), then those it uses:
  # each must be of its own layer or a lower one, however it was declared.
  (file == 5 || file == 6) {
    o = $1; sub(/:$/, "", o); sub("^" build "/", "", o)
    l = object_layer(o)
    if (l == "") next
  }
  file == 5 {
    if ($3 ~ /^[A-TV-Zui]$/ && !(($2, l) in defined)) {
      defined[$2, l] = o
      defined_in[$2] = defined_in[$2] " " l
    }
    next
  }
  file == 6 && ($3 == "U" || $3 == "w" || $3 == "v") && ($2 in defined_in) {
    n_def = split(defined_in[$2], def_list, " ")
    above = ""
    for (i = 1; i <= n_def; i++) {
      if (allowed(l, def_list[i])) { above = ""; break }
      if (above == "") above = def_list[i]
    }
    if (above != "")
      fail(source_of[o] " (" l ") calls " demangle($2) ", defined in " \
           source_of[defined[$2, above]] " (" above ")")
    next
  }

  # Raw writes to standard output or error, and hand-made Qt message streams.
  file == 7 {
    split($0, found, "\t")
    rel = substr(found[1], length(src) + 2)
    if (found[3] == "write")
      fail(rel " (" layer_of(rel) ") writes to descriptor " found[4] " by itself" \
           (found[5] == "" ? "" : " through " found[5]) ", line " found[2])
    else
      fail(rel " (" layer_of(rel) ") prints outside the log sink of platform/log.h (QDebug(QtMsgType), line " found[2] ")")
    next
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
' "$work/made-from" "$work/members" "$work/targets.dot" "$work/objects" "$work/deps" "$work/symbols" \
  "$work/definitions" "$work/definitions" "$work/text-findings"
