#!/usr/bin/env bash
# A texture kind half added must not compile. In a copy of the libraries'
# sources, a BC6H kind ("HAP HDR": 16-byte blocks, not turned) is planted in
# two steps, and the sources that spell texture kinds are compiled with the
# build's own flags (plus -Werror=switch), without writing objects:
#
#   1. its enumerators alone (block type, texture format, encoder kind, HAP
#      codec, frame kind): the compiler must name the rows it lacks (the
#      rotation's check of the block rows among them) and the switches that
#      do not handle it, and nothing else;
#   2. its rows as well (block type, texture format, encoder, decoder, HAP
#      codec): the compiler must name the switches alone, the places that
#      need code rather than a row.
#
# Each step compares the set of places the errors name (a table's file, a
# switch's file) with the list below; a place that silently takes the new
# kind (a default: or a row count no one checks) fails the test, and so does
# a place named that the list does not hold.
#
#   texture_kind_places_test.sh <source folder> <build folder> <work folder>
set -euo pipefail

src=$1
build=$2
work=$3

db=$build/compile_commands.json
[[ -f $db ]] || { echo "FAIL: $db missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }

rm -rf "$work"
mkdir -p "$work/src"
libs=(platform codec pixel audio media container filters source settings engine queue cli ui)
for d in "${libs[@]}"; do
  cp -R "$src/$d" "$work/src/$d"
done
copy=$work/src

# The library sources that spell a texture kind, a HAP codec or a frame kind.
mapfile -t units < <(cd "$copy" && grep -rlE \
  'TextureBlock|TextureFormatId|HapFrameCodec|VideoFrameDataKind|VideoFrameDxtData|DxtEncCodec|hap_codec_info' \
  --include='*.cpp' "${libs[@]}" | sort)
[[ ${#units[@]} -gt 10 ]] || { echo "FAIL: only ${#units[@]} sources found"; exit 1; }

# The build's command of each of them, pointed at the copy: no object, no
# dependency file, no precompiled header (it holds the original headers).
: >"$work/commands"
for u in "${units[@]}"; do
  line=$(grep -F "\"command\": " "$db" | grep -F -- "-c $src/$u\"" | head -n 1 || true)
  [[ -n $line ]] || { echo "FAIL: no compile command for $u"; exit 1; }
  cmd=${line#*\"command\": \"}
  cmd=${cmd%\",}
  cmd=${cmd%\"}
  cmd=$(sed -E -e 's# -o [^ ]+# #; s# -M[DT] [^ ]+# #g; s# -MF [^ ]+# #; s# -MD# #; s# -Winvalid-pch# #' \
               -e 's# -include [^ ]+cmake_pch\.hxx# #' \
               -e 's# -Xclang -include-pch -Xclang [^ ]+# #; s# -Xclang -include -Xclang [^ ]+cmake_pch\.hxx# #' <<<"$cmd")
  cmd=${cmd//"$src/"/"$copy/"}
  cmd=${cmd//"-I$src "/"-I$copy "}
  printf '%s -fsyntax-only -Werror=switch\n' "$cmd" >>"$work/commands"
done

# compile_all <log>: every command, three at a time, each into a log of its
# own; the places its errors name.
compile_all() {
  local log=$1 n=0
  rm -rf "$work/run"
  mkdir -p "$work/run"
  while IFS= read -r cmd; do
    n=$((n + 1))
    printf '%s\n' "$cmd" >"$work/run/$n.sh"
  done <"$work/commands"
  ls "$work/run"/*.sh | xargs -P 3 -I{} sh -c 'sh "{}" >"{}.log" 2>&1' || true
  cat "$work/run"/*.sh.log >"$log.raw"
  # A table's static assertion is named by the table's file, an enumerator a
  # switch leaves out by the switch's file (each file has one such switch).
  awk -v root="$copy/" '
    /: error: / {
      file = $0; sub(/:[0-9]+:[0-9]+: error: .*/, "", file); if (index(file, root) == 1) file = substr(file, length(root) + 1)
      if ($0 ~ /static assertion failed|static_assert failed/) print file ": rows"
      else if ($0 ~ /not handled in switch/) print file ": switch"
      else print file ": " $0
    }' "$log.raw" | sort -u >"$log"
}

# expect <step> <log> <places...>
failures=0
expect() {
  local step=$1 log=$2
  shift 2
  if [[ $# -eq 0 ]]; then
    : >"$log.want"
  else
    printf '%s\n' "$@" | sort -u >"$log.want"
  fi
  if ! diff -u "$log.want" "$log" >"$log.diff"; then
    echo "FAIL: $step: the places named differ from the expected ones (- expected, + named):"
    sed 's/^/  /' "$log.diff"
    failures=$((failures + 1))
  fi
}

# The copy as it is compiles cleanly.
compile_all "$work/step0.log"
expect "the copy as it is" "$work/step0.log"

# plant <file> <perl substitution>: fails when the substitution finds nothing.
plant() {
  local file=$copy/$1 expr=$2
  cp "$file" "$file.before"
  perl -0pi -e "$expr" "$file"
  if cmp -s "$file" "$file.before"; then
    echo "FAIL: nothing planted in $1 by $expr"
    exit 1
  fi
}

# Step 1: the enumerators alone.
plant codec/texture_types.h 's/(    TextureBlock_BPTC = 3,\n)/$1    TextureBlock_BC6H = 4,\n/'
plant codec/texture_types.h 's/(    RGBA_BPTC,\n)/$1    RGB_BC6H,\n/'
plant codec/texture_types.h 's/(    kDxtEncBc7 = 6,\n)/$1    kDxtEncBc6h = 7,\n/'
plant media/hap_frame.h 's/(    HapFrameCodec_HapR = 5, [^\n]*\n)/$1    HapFrameCodec_HapHdr = 6,\n/'
plant media/video_frame.h 's/(    VideoFrameUnknown = 19,\n)/$1    VideoFrameDxtData_HAPHDR = 20,\n/'
compile_all "$work/step1.log"
expect "enumerators without rows" "$work/step1.log" \
  "codec/texture_types.h: rows" \
  "filters/rotate_flip_filter.cpp: rows" \
  "codec/dxtenc.cpp: rows" \
  "codec/dxtdec.cpp: rows" \
  "media/hap_codec_table.cpp: rows" \
  "media/video_frame.cpp: switch" \
  "ui/preview/vulkan_pipeline.cpp: switch"

# Step 2: the rows too.
plant codec/texture_types.h 's/(\.vk_format = 145 [^\n]*\n)/$1    {.block = TextureBlock_BC6H, .name = "BC6H", .block_bytes = 16, .bc = 6, .vk_format = 143, .turn = BlockTurn::None},\n/'
plant codec/texture_types.h 's/(    \{\.id = TextureFormatId::RGBA_BPTC, [^\n]*\n)/$1    {.id = TextureFormatId::RGB_BC6H, .name = "RGB BC6H", .block = TextureBlock_BC6H, .hap_nibble = 0x2},\n/'
plant codec/dxtenc.cpp 's/(\{\.codec = kDxtEncBc7, [^\n]*\n)/$1    {.codec = kDxtEncBc6h, .name = "BC6H", .texture_count = 1, .blocks = {TextureBlock_BC6H}, .setup = setup_bc7},\n/'
plant codec/dxtdec.cpp 's/(    \{\.codec = kDxtEncBc7, [^\n]*\n)/$1    {.codec = kDxtEncBc6h},\n/'
plant media/hap_codec_table.cpp 's/(\.frame_kind = VideoFrameDxtData_HAPR, [^\n]*\n)/$1    {.codec = HapFrameCodec_HapHdr, .fourcc = "Hap6", .depth = 0, .has_alpha = 0, .texture_count = 1, .texture_formats = {TextureFormatId::RGB_BC6H}, .texture_codec = kDxtEncBc6h, .frame_kind = VideoFrameDxtData_HAPHDR, .name = "HAPHDR", .compressor_name = "Hap HDR"},\n/'
compile_all "$work/step2.log"
expect "enumerators and rows" "$work/step2.log" \
  "media/video_frame.cpp: switch" \
  "ui/preview/vulkan_pipeline.cpp: switch"

if [[ $failures -ne 0 ]]; then
  echo "$failures step(s) failed; compiler output in $work/step*.log.raw"
  exit 1
fi
echo "texture kind places: ${#units[@]} sources compiled at each step; every place named"
