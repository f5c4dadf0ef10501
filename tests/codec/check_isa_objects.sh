#!/usr/bin/env bash
# Checks the objects of a static library built from an instruction-set split
# source tree (codec/ with codec/simd/):
#  - baseline objects hold no VEX-encoded instruction at all;
#  - avx_*     objects hold no AVX2, FMA, BMI, LZCNT or F16C instruction;
#  - avx_fma_* objects hold no AVX2, BMI, LZCNT or F16C instruction;
#  - avx2_*    objects hold no FMA, BMI, LZCNT or F16C instruction;
#  - avx2_fma_* objects hold no BMI, LZCNT or F16C instruction;
#  - no instruction-set object defines a code symbol other objects could
#    bind to (global or weak functions, template or inline copies), since the
#    linker could hand such a copy to a baseline caller.
# Usage: check_isa_objects.sh LIBRARY.a [OBJDUMP] [NM]
set -euo pipefail

lib=$(realpath "$1")
objdump=${2:-objdump}
nm=${3:-nm}
[ -f "$lib" ] || { echo "no such library: $lib"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && ar x "$lib")

status=0
checked=0
for obj in "$work"/*.o; do
    name=$(basename "$obj")
    case $name in
        avx2_fma_*) isa=avx2_fma ;;
        avx2_*) isa=avx2 ;;
        avx_fma_*) isa=avx_fma ;;
        avx_*) isa=avx ;;
        *) isa=baseline ;;
    esac
    # One mnemonic and its operands per line.
    "$objdump" -d --no-show-raw-insn "$obj" |
        awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { print $2 }' > "$work/insns"

    bad=$(awk -v isa="$isa" '
        function kind(line,   m, ops) {
            m = line; sub(/[ \t].*/, "", m)
            ops = line; sub(/^[^ \t]*[ \t]*/, "", ops)
            # tzcnt is left out: it is also how "rep bsf" disassembles, which
            # compilers emit for baseline code where both give the same result.
            if (m ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt)$/) return "bmi"
            if (m ~ /^(vcvtph2ps|vcvtps2ph)$/) return "f16c"
            if (m ~ /^vf(n?m(add|sub)|maddsub|msubadd)/) return "fma"
            if (m ~ /^(vpbroadcast|vbroadcasti128|vperm2i128|vextracti128|vinserti128|vpermd|vpermq|vpermps|vpermpd|vpblendd|vpmaskmov|vpsllv|vpsrlv|vpsrav|vgather|vpgather)/) return "avx2"
            if (m ~ /^vbroadcasts[sd]$/ && ops ~ /^%xmm/) return "avx2"
            if (m ~ /^vmovntdqa$/ && ops ~ /%ymm/) return "avx2"
            if (m ~ /^vp/ && m !~ /^(vptest|vpermil|vperm2f128|vpclmul)/ && ops ~ /%ymm/) return "avx2"
            if (m ~ /^v/) return "avx"
            return ""
        }
        {
            k = kind($0)
            if (k == "") next
            if (isa == "baseline" || k == "bmi" || k == "f16c" ||
                (k == "fma" && (isa == "avx" || isa == "avx2")) ||
                (k == "avx2" && (isa == "avx" || isa == "avx_fma")))
                print k ": " $0
        }' "$work/insns" | sort | uniq -c | sort -rn | head -20)
    if [ -n "$bad" ]; then
        echo "FAIL $name ($isa): instructions outside its set:"
        echo "$bad"
        status=1
    fi

    if [ "$isa" != baseline ]; then
        # Defined code symbols with external or weak binding (weak data such
        # as type descriptions is harmless: data has no instruction set).
        shared=$("$nm" --defined-only "$obj" | awk '$2 ~ /^[TWi]$/ { print $3 }' |
                 grep -v -E '^(asan\.module_(c|d)tor|sancov\.module_ctor.*)$' || true)
        if [ -n "$shared" ]; then
            echo "FAIL $name ($isa): code symbols other objects could bind to:"
            echo "$shared" | head -20
            status=1
        fi
        checked=$((checked + 1))
    fi
done

if [ "$checked" -eq 0 ]; then
    echo "FAIL: no instruction-set objects found in $lib"
    exit 1
fi
[ "$status" -eq 0 ] && echo "ok: $checked instruction-set objects of $(basename "$lib")"
exit $status
