#!/usr/bin/env bash
# Whole-file conversion speed and quality: VantorelCmd (default preset, or
# "-codec hapq") against ffmpeg's HAP encoder on one 1080p ProRes 422 HQ
# movie with 48 kHz stereo PCM, then VantorelCmd again on one processor.
#
#   bash bench/e2e_bench.sh [--source CLIP] [--frames N] [--codec hap|hapq] [--runs R]
#   bash bench/e2e_bench.sh --parallel [N] [--content natural|pattern|both] [--frames N] [--codec hap|hapq] [--runs R]
#
# Without --source the clip is made by ffmpeg (moving gradients, drawn at a
# quarter of the size and scaled up because drawing them is slow, with noise,
# pink-noise audio; BT.709, limited range), N frames at 25 fps (default 120).
# Each conversion is timed by the wall clock, the fastest of R runs (default
# 3; the three programs take turns, so a burst of load on a shared machine
# lands on one run of one program, not on all of its runs); PSNR is ffmpeg's
# psnr filter over RGB24 pictures against the source (see below for which
# RGB picture of the source). Prints:
#   e2e codec=<c> frames=<n> vantorel_fps=<f> ffmpeg_fps=<f> ratio=<f> vantorel_psnr_db=<f> ffmpeg_psnr_db=<f>
#   scaling codec=<c> cores=<n> fps_1=<f> fps_all=<f> speedup=<f>
#
# --parallel runs N conversions at once (default: the processor count), as a
# studio converts a folder of clips, against N of ffmpeg's at once (its own
# HAP encoder after its default conversion), on clips the bench makes:
# "natural" content (a mandelbrot, moving gradients, blurred cellular
# automata and life blended, desaturated, scaled up with film-like noise)
# and a generated "pattern" (testsrc2: large flat areas), 1080p ProRes 422
# HQ, N frames (default 48), with the audio of the first mode. Both sets of N
# take turns R times and the fastest of each counts; the processor time of
# one conversion alone (user + system, the least of R) comes beside it:
#   parallel codec=<c> content=<natural|pattern> n=<N> frames=<n> vantorel_fps=<f> ffmpeg_fps=<f> ratio=<f> vantorel_cpu_s=<f> ffmpeg_cpu_s=<f> cpu_ratio=<f>
# (fps counts the frames of all N conversions.)
#
# The program is $VANTOREL_CMD, else build/cli/VantorelCmd, else
# build-dev/cli/VantorelCmd.
set -euo pipefail
cd "$(dirname "$0")/.."

source_clip=""
frames=""
codec=hap
runs=3
parallel=""
content=both
usage() {
  echo "usage: bash bench/e2e_bench.sh [--source CLIP] [--frames N] [--codec hap|hapq] [--runs R]" >&2
  echo "       bash bench/e2e_bench.sh --parallel [N] [--content natural|pattern|both] [--frames N] [--codec hap|hapq] [--runs R]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --source) source_clip=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --codec) codec=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --parallel)
      parallel=$(nproc); shift
      if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then parallel=$1; shift; fi ;;
    --content) content=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ -z "$parallel" || "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "e2e_bench: --parallel takes a positive count" >&2; exit 2; }
case "$content" in natural|pattern|both) ;; *) usage ;; esac
if [[ -z "$frames" ]]; then
  if [[ -n "$parallel" ]]; then frames=48; else frames=120; fi
fi
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "e2e_bench: --runs must be a positive count" >&2; exit 2; }
case "$codec" in
  hap) vantorel_codec=(); ffmpeg_codec=(-c:v hap) ;;
  hapq) vantorel_codec=(-codec hapq); ffmpeg_codec=(-c:v hap -format hap_q) ;;
  *) echo "e2e_bench: --codec must be hap or hapq" >&2; exit 2 ;;
esac

cmd=${VANTOREL_CMD:-}
if [[ -z "$cmd" ]]; then
  for c in build/cli/VantorelCmd build-dev/cli/VantorelCmd; do
    if [[ -x "$c" ]]; then cmd=$c; break; fi
  done
fi
if [[ -z "$cmd" || ! -x "$cmd" ]]; then
  echo "e2e_bench: VantorelCmd not found (build it or set VANTOREL_CMD)" >&2
  exit 1
fi
for tool in ffmpeg ffprobe taskset; do
  command -v "$tool" >/dev/null || { echo "e2e_bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vantorel_e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The program reads no preferences; its presets folder goes here, not to $HOME.
export XDG_CONFIG_HOME="$work/config"

# make_clip <gradients|natural|pattern> <file>: $frames frames of 1080p
# ProRes 422 HQ at 25 fps with pink-noise stereo audio, BT.709, limited range.
make_clip() {
  local video
  case "$1" in
    gradients)
      video="[0:v]null[pic]"
      set -- "$2" -f lavfi -i "gradients=size=480x270:rate=25:speed=0.02,scale=1920:1080:flags=bicubic,noise=alls=12:allf=t+u" ;;
    natural)
      # Fractal detail, smooth colour fields and soft organic texture under
      # film-like noise: drawn at a third of the size (drawing is slow).
      video="[0:v][1:v]blend=all_mode=overlay[a];[a][3:v]blend=all_mode=softlight[b];[2:v]format=gbrp[c];"
      video+="[b][c]blend=all_mode=multiply:all_opacity=0.35,hue=s=0.55,scale=1920:1080:flags=lanczos,"
      video+="noise=alls=14:allf=t+u,gblur=sigma=0.6[pic]"
      set -- "$2" -f lavfi -i "mandelbrot=size=640x360:rate=25:maxiter=200:start_scale=2:end_scale=0.5" \
        -f lavfi -i "gradients=size=640x360:rate=25:speed=0.03:n=6" \
        -f lavfi -i "cellauto=size=640x360:rate=25:rule=110:random_fill_ratio=0.5,gblur=sigma=4" \
        -f lavfi -i "life=size=320x180:rate=25:mold=10:ratio=0.4:life_color=#50c080:death_color=#603010,scale=640:360:flags=bicubic,gblur=sigma=2" ;;
    pattern)
      video="[0:v]null[pic]"
      set -- "$2" -f lavfi -i "testsrc2=size=1920x1080:rate=25" ;;
  esac
  local out=$1; shift
  local inputs=$(( ($# ) / 4 ))
  local duration
  duration=$(awk -v n="$frames" 'BEGIN { printf "%.3f", n / 25 }')
  ffmpeg -v error -y "$@" -f lavfi -i "anoisesrc=sample_rate=48000:color=pink:amplitude=0.3" \
    -filter_complex "$video;[pic]scale=out_color_matrix=bt709:out_range=tv,format=yuv422p10le[v]" \
    -map "[v]" -map "$inputs:a" -frames:v "$frames" -t "$duration" -ac 2 \
    -c:v prores_ks -profile:v 3 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
    -c:a pcm_s16le "$out"
}

now() { date +%s.%N; }

if [[ -n "$parallel" ]]; then
  [[ -z "$source_clip" ]] || { echo "e2e_bench: --parallel makes its own clips" >&2; exit 2; }
  # Wall-clock seconds of $parallel runs at once of one program ("vantorel"
  # or "ffmpeg") on a clip.
  run_set() {
    local who=$1 clip=$2 i t0 t1
    local pids=()
    rm -f "$work"/set_*.mov
    t0=$(now)
    for ((i = 0; i < parallel; ++i)); do
      if [[ $who == vantorel ]]; then
        "$cmd" --cmd_line_render -i "$clip" "${vantorel_codec[@]}" -o "$work/set_$i.mov" >"$work/set_$i.log" 2>&1 &
      else
        ffmpeg -v error -y -i "$clip" "${ffmpeg_codec[@]}" -c:a pcm_s16le "$work/set_$i.mov" >"$work/set_$i.log" 2>&1 &
      fi
      pids+=($!)
    done
    for pid in "${pids[@]}"; do
      wait "$pid" || { echo "e2e_bench: a $who run failed" >&2; cat "$work"/set_*.log >&2; exit 1; }
    done
    t1=$(now)
    for ((i = 0; i < parallel; ++i)); do
      [[ -s "$work/set_$i.mov" ]] || { echo "e2e_bench: $who wrote no set_$i.mov" >&2; exit 1; }
    done
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
  }
  # Processor seconds (user + system) of one run alone.
  cpu_of_one() {
    local who=$1 clip=$2 out="$work/one.mov"
    rm -f "$out"
    if [[ $who == vantorel ]]; then
      /usr/bin/time -f "%U %S" -o "$work/time" "$cmd" --cmd_line_render -i "$clip" "${vantorel_codec[@]}" -o "$out" >/dev/null 2>&1
    else
      /usr/bin/time -f "%U %S" -o "$work/time" ffmpeg -v error -y -i "$clip" "${ffmpeg_codec[@]}" -c:a pcm_s16le "$out" >/dev/null 2>&1
    fi
    awk '{ printf "%.3f", $1 + $2 }' "$work/time"
  }
  least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
  [[ -x /usr/bin/time ]] || { echo "e2e_bench: /usr/bin/time is missing" >&2; exit 1; }
  kinds=(natural pattern)
  [[ $content == both ]] || kinds=("$content")
  for kind in "${kinds[@]}"; do
    clip="$work/$kind.mov"
    make_clip "$kind" "$clip"
    v_secs="" f_secs="" v_cpu="" f_cpu=""
    for ((run = 0; run < runs; ++run)); do
      v_secs=$(least "$v_secs" "$(run_set vantorel "$clip")")
      f_secs=$(least "$f_secs" "$(run_set ffmpeg "$clip")")
      v_cpu=$(least "$v_cpu" "$(cpu_of_one vantorel "$clip")")
      f_cpu=$(least "$f_cpu" "$(cpu_of_one ffmpeg "$clip")")
    done
    awk -v c="$codec" -v k="$kind" -v n="$parallel" -v fr="$frames" -v vs="$v_secs" -v fs="$f_secs" \
        -v vc="$v_cpu" -v fc="$f_cpu" 'BEGIN {
      vf = n * fr / vs; ff = n * fr / fs
      printf "parallel codec=%s content=%s n=%d frames=%d vantorel_fps=%.2f ffmpeg_fps=%.2f ratio=%.2f vantorel_cpu_s=%.2f ffmpeg_cpu_s=%.2f cpu_ratio=%.2f\n",
        c, k, n, fr, vf, ff, vf / ff, vc, fc, fc / vc }'
    echo "e2e_bench: load average $(cut -d' ' -f1-3 /proc/loadavg) after content=$kind" >&2
  done
  exit 0
fi

if [[ -z "$source_clip" ]]; then
  source_clip="$work/source.mov"
  make_clip gradients "$source_clip"
fi
# The source's YUV to RGB conversions, from its tags (BT.709 when it has
# none; ffmpeg's automatic conversion would take BT.601 whatever the tags say).
# A 4:2:2 or 4:2:0 source has no RGB picture of its own: every conversion
# makes up the missing chroma samples its own way, and a reference made the
# way one of the two programs converts scores that program's conversion
# error as zero. So:
# - the PSNR reference is swscale's most careful conversion (bicubic chroma
#   interpolation at the place the 4:2:2 chroma sits, on the left luma
#   column, full chroma resolution, accurate rounding), which neither program
#   uses;
# - ffmpeg's encoder gets the kind of conversion VantorelCmd makes (bilinear
#   chroma interpolation from the same place, full chroma resolution),
#   spelled in ffmpeg's own terms with the source's matrix and range, so a
#   fault in VantorelCmd's conversion is not shared.
# Both programs then pay the same conversion error against the reference,
# and the difference of their PSNRs is their texture encoders'. (ffmpeg's
# default conversion, one chroma sample per pixel pair, scores about 2 dB
# lower on the default clip; feeding ffmpeg the reference itself would make
# its conversion error zero by construction.)
case "$(ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 "$source_clip")" in
  bt470bg|smpte170m) matrix=bt601 ;;
  *) matrix=bt709 ;;
esac
case "$(ffprobe -v error -select_streams v:0 -show_entries stream=color_range -of csv=p=0 "$source_clip")" in
  pc) range=pc ;;
  *) range=tv ;;
esac
ref_rgb="scale=in_color_matrix=$matrix:in_range=$range:in_h_chr_pos=0:flags=bicubic+full_chroma_int+accurate_rnd"
enc_rgb="scale=in_color_matrix=$matrix:in_range=$range:in_h_chr_pos=0:flags=bilinear+full_chroma_int+accurate_rnd"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
  -of csv=p=0 "$source_clip")

fps_of() { awk -v n="$frames" -v s="$1" 'BEGIN { printf "%.2f", (s > 0 ? n / s : 0) }'; }

# One VantorelCmd run into $1; prints its wall-clock seconds.
run_vantorel() {
  local out=$1; shift
  local t0 t1
  # VantorelCmd never overwrites: the movie of an earlier run goes first.
  rm -f "$out"
  t0=$(now)
  "$@" "$cmd" --cmd_line_render -i "$source_clip" "${vantorel_codec[@]}" -o "$out" >"$out.log" 2>"$out.err"
  t1=$(now)
  grep -q "^INFO : Output file : $out\$" "$out.log" || { echo "e2e_bench: VantorelCmd wrote no $out" >&2; cat "$out.log" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

# Average RGB PSNR of a movie against the source.
psnr_of() {
  ffmpeg -v info -nostats -i "$1" -i "$source_clip" \
    -lavfi "[0:v]format=rgb24[a];[1:v]$ref_rgb,format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR r:.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

# One ffmpeg run into $1; prints its wall-clock seconds.
run_ffmpeg() {
  local t0 t1
  t0=$(now)
  ffmpeg -v error -y -i "$source_clip" -vf "$enc_rgb,format=rgba" "${ffmpeg_codec[@]}" -c:a pcm_s16le "$1"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

vantorel_secs="" ffmpeg_secs="" one_secs=""
for ((run = 0; run < runs; ++run)); do
  secs=$(run_vantorel "$work/vantorel.mov")
  vantorel_secs=$(fastest "$vantorel_secs" "$secs")
  secs=$(run_ffmpeg "$work/ffmpeg.mov")
  ffmpeg_secs=$(fastest "$ffmpeg_secs" "$secs")
  secs=$(run_vantorel "$work/one_core.mov" taskset -c 0)
  one_secs=$(fastest "$one_secs" "$secs")
done

vantorel_psnr=$(psnr_of "$work/vantorel.mov")
ffmpeg_psnr=$(psnr_of "$work/ffmpeg.mov")
cores=$(nproc)

vantorel_fps=$(fps_of "$vantorel_secs")
ffmpeg_fps=$(fps_of "$ffmpeg_secs")
fps_1=$(fps_of "$one_secs")
ratio=$(awk -v a="$vantorel_fps" -v b="$ffmpeg_fps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
speedup=$(awk -v a="$vantorel_fps" -v b="$fps_1" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')

echo "e2e codec=$codec frames=$frames vantorel_fps=$vantorel_fps ffmpeg_fps=$ffmpeg_fps ratio=$ratio vantorel_psnr_db=$vantorel_psnr ffmpeg_psnr_db=$ffmpeg_psnr"
echo "scaling codec=$codec cores=$cores fps_1=$fps_1 fps_all=$vantorel_fps speedup=$speedup"
echo "e2e_bench: load average $(cut -d' ' -f1-3 /proc/loadavg) while measuring" >&2
