#!/usr/bin/env bash
# The timing oracle over many seeds: clips of every shape of clock in every
# container that holds it, drawn from each seed, rendered and snapshotted by
# the real VantorelCmd and checked against the display-interval rule
# (tests/cli/timing_oracle.h). Prints a line per seed, and under a failure
# what differs; the last line counts the failures.
#
#   bash bench/timing_oracle.sh [--build DIR] [--first N] [--count N] [--jobs N] [--family steps|joins]
#
# --family steps draws only clips whose times go back (the step's size and
# place, B-frames, drops beside the steps, every container that keeps such
# times, transport and program streams among them), and counts the seeds passed per container and step kind.
# --family joins draws recordings joined end to end in transport and program
# streams (tests/cli/joined_parts.h), and counts the seeds passed per
# container, codec, group of pictures, sound and the part without it.
#
# A failure is replayed alone with --first SEED --count 1. The seeds are
# split into --jobs runs at once (default 2). The clips of failed seeds stay
# in $TMPDIR/vantorel-timing-oracle/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build-test
FIRST=1000
COUNT=200
JOBS=2
FAMILY=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD_DIR=$2; shift 2 ;;
    --first) FIRST=$2; shift 2 ;;
    --count) COUNT=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --family) FAMILY=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PROGRAM="$BUILD_DIR/tests/cli/cli_tests"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build the cli_tests target" >&2; exit 2; }
ROOT="${TMPDIR:-/tmp}/vantorel-timing-oracle"
mkdir -p "$ROOT"

per=$(( (COUNT + JOBS - 1) / JOBS ))
pids=()
for (( j = 0; j < JOBS; j++ )); do
  from=$(( FIRST + j * per ))
  n=$(( per < COUNT - j * per ? per : COUNT - j * per ))
  [ "$n" -gt 0 ] || break
  (
    export VANTOREL_TEST_TMP="$ROOT/run_$j" XDG_CONFIG_HOME="$ROOT/run_$j/config" QT_QPA_PLATFORM=offscreen
    mkdir -p "$VANTOREL_TEST_TMP"
    VANTOREL_ORACLE_FAMILY="$FAMILY" VANTOREL_ORACLE_SEEDS="$from:$n" "$PROGRAM" --gtest_filter=TimingOracleSeeds.EverySeed \
      | grep --line-buffered -E '^(ok  |FAIL|  )' >"$ROOT/run_$j.log" || true
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cat "$ROOT"/run_*.log
failed=$(cat "$ROOT"/run_*.log | grep -c '^FAIL' || true)
if [ "$FAMILY" = joins ]; then
  cat "$ROOT"/run_*.log | grep -E '^(ok  |FAIL)' | sed -E \
    -e 's/^(ok  |FAIL) seed [0-9]+: /\1 /; s/ gop [0-9]+ b [0-9]+,/,/; s/ [0-9] parts,//' |
    awk '{ ok = ($1 == "ok"); $1 = ""; key = $0; run[key]++; pass[key] += ok }
         END { for (k in run) printf "%5d of %5d passed:%s\n", pass[k], run[k], k }' | sort -k5
elif [ -n "$FAMILY" ]; then
  # Passed of run, per container (and reader) and step kind.
  cat "$ROOT"/run_*.log | grep -E '^(ok  |FAIL)' | sed -E \
    -e 's/^(ok  |FAIL) seed [0-9]+: [a-z-]+ at [0-9/]+ in ([a-z0-9]+)( with [0-9] B-frames)?(.*)/\1 \2\3 \4/' \
    -e 's/, wandering [0-9.]+ ms//; s/, 1\/[0-9]+//; s/, from [0-9.]+ s//; s/, back [0-9.e+]+ ms/,/' \
    -e 's/, pictures [0-9x]+//' |
    awk '{ ok = ($1 == "ok"); $1 = ""; key = $0; run[key]++; pass[key] += ok }
         END { for (k in run) printf "%5d of %5d passed:%s\n", pass[k], run[k], k }' | sort -k5
fi
echo "timing_oracle seeds=$COUNT first=$FIRST failed=$failed"
rm -f "$ROOT"/run_*.log
