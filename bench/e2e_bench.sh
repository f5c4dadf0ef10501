#!/usr/bin/env bash
# Whole-file conversion speed and quality: VantorelCmd (default preset, or
# "-codec hapq") against ffmpeg's HAP encoder on one 1080p ProRes 422 HQ
# movie with 48 kHz stereo PCM, then VantorelCmd again on one processor.
#
#   bash bench/e2e_bench.sh [--source CLIP] [--frames N] [--codec hap|hapq] [--quality Q] [--runs R]
#   bash bench/e2e_bench.sh --parallel [N] [--content natural|pattern|both] [--frames N] [--codec hap|hapq] [--quality Q] [--runs R]
#   bash bench/e2e_bench.sh --pictures [--frames N] [--codec hap|hapq]
#
# --quality fast, normal or slow passes -enc_quality to VantorelCmd (without
# it the preset's quality holds; the lines then say quality=preset).
#
# Without --source the clip is made by ffmpeg (moving gradients, drawn at a
# quarter of the size and scaled up because drawing them is slow, with noise,
# pink-noise audio; BT.709, limited range), N frames at 25 fps (default 120).
# Each conversion is timed by the wall clock, the fastest of R runs (default
# 3; the three programs take turns, so a burst of load on a shared machine
# lands on one run of one program, not on all of its runs); PSNR is ffmpeg's
# psnr filter over RGB24 pictures against the source (see below for which
# RGB picture of the source). Prints:
#   e2e codec=<c> quality=<q> frames=<n> vantorel_fps=<f> ffmpeg_fps=<f> ratio=<f> vantorel_psnr_db=<f> ffmpeg_psnr_db=<f>
#   scaling codec=<c> quality=<q> cores=<n> fps_1=<f> fps_all=<f> speedup=<f>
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
#   parallel codec=<c> quality=<q> content=<natural|pattern> n=<N> frames=<n> vantorel_fps=<f> ffmpeg_fps=<f> ratio=<f> vantorel_cpu_s=<f> ffmpeg_cpu_s=<f> cpu_ratio=<f>
# (fps counts the frames of all N conversions.)
#
# --pictures compares picture quality alone, per quality, on three kinds of
# RGB pictures ffmpeg draws (1280x720, N frames, default 8, lossless PNG in
# a movie): anti-aliased "text" (several sizes, colours and grounds),
# sharp "graphics" (testsrc2) and "photo" (the natural content below, with
# fixed seeds and smooth colour fields of its own in place of the gradients,
# whose colours change from run to run; full range): the same pictures on
# every run. Each is converted by VantorelCmd at each
# quality (-enc_quality fast, normal, slow; HAP and HAP Q, or the --codec
# given) and once by ffmpeg's HAP encoder. Both movies are read back by
# ffmpeg's HAP decoder over all frames, and frame 0 of both also by
# VantorelCmd's own (a PNG snapshot), each against the source in RGB24:
#   pictures codec=<c> content=<k> quality=<q> vantorel_psnr_db=<f> ffmpeg_psnr_db=<f> delta_db=<f>
#   reader codec=<c> content=<k> quality=<q> vantorel_via_ffmpeg_db=<f> vantorel_via_vantorel_db=<f> ffmpeg_via_ffmpeg_db=<f> ffmpeg_via_vantorel_db=<f>
# (the reader line compares the two decoders on the same textures: frame 0
# only). With $TEXTURE_BENCH set to the texture_bench program, each
# picture's frames also go through it, as raw RGBA (every codec and quality):
#   texture content=<k> codec=<0..6> quality=<1..3> mpix_per_s=<f> psnr_rgb_db=<f> ...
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
pictures=""
codec_given=""
quality=""
content=both
usage() {
  echo "usage: bash bench/e2e_bench.sh [--source CLIP] [--frames N] [--codec hap|hapq] [--quality Q] [--runs R]" >&2
  echo "       bash bench/e2e_bench.sh --parallel [N] [--content natural|pattern|both] [--frames N] [--codec hap|hapq] [--quality Q] [--runs R]" >&2
  echo "       bash bench/e2e_bench.sh --pictures [--frames N] [--codec hap|hapq]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --source) source_clip=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --codec) codec=$2; codec_given=1; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --quality) quality=$2; shift 2 ;;
    --parallel)
      parallel=$(nproc); shift
      if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then parallel=$1; shift; fi ;;
    --content) content=$2; shift 2 ;;
    --pictures) pictures=1; shift ;;
    *) usage ;;
  esac
done
[[ -z "$parallel" || "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "e2e_bench: --parallel takes a positive count" >&2; exit 2; }
case "$content" in natural|pattern|both) ;; *) usage ;; esac
[[ -z "$parallel" || -z "$pictures" ]] || usage
if [[ -z "$frames" ]]; then
  if [[ -n "$parallel" ]]; then frames=48; elif [[ -n "$pictures" ]]; then frames=8; else frames=120; fi
fi
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "e2e_bench: --runs must be a positive count" >&2; exit 2; }
case "$codec" in
  hap) vantorel_codec=(); ffmpeg_codec=(-c:v hap) ;;
  hapq) vantorel_codec=(-codec hapq); ffmpeg_codec=(-c:v hap -format hap_q) ;;
  *) echo "e2e_bench: --codec must be hap or hapq" >&2; exit 2 ;;
esac
case "$quality" in
  "") quality_word=preset ;;
  fast|normal|slow) vantorel_codec+=(-enc_quality "$quality"); quality_word=$quality ;;
  *) echo "e2e_bench: --quality must be fast, normal or slow" >&2; exit 2 ;;
esac
[[ -z "$pictures" || -z "$quality" ]] || { echo "e2e_bench: --pictures goes through every quality" >&2; exit 2; }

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

if [[ -n "$pictures" ]]; then
  [[ -z "$source_clip" ]] || { echo "e2e_bench: --pictures makes its own pictures" >&2; exit 2; }
  font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  serif=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  [[ -r $font && -r $serif ]] || { echo "e2e_bench: the DejaVu fonts are missing" >&2; exit 1; }
  duration=$(awk -v n="$frames" 'BEGIN { printf "%.3f", n / 25 }')
  # make_picture <text|graphics|photo> <file>: $frames frames of RGB24 as PNG.
  make_picture() {
    local kind=$1 out=$2 video
    case "$kind" in
      text)
        # Text that moves a little each frame, so that every frame falls on
        # the 4x4 blocks differently.
        local words="Render queue 0123456789 HAP Q anti-aliased glyphs"
        video="color=c=0xf4f1e8:size=1280x720:rate=25,drawbox=x=640:y=0:w=640:h=720:color=0x20305a:t=fill"
        video+=",drawbox=x=0:y=480:w=1280:h=240:color=0xc04020@0.85:t=fill"
        local size y=12 colour
        for size in 9 11 13 16 20 26 34 48; do
          for colour in black 0x1060c0; do
            video+=",drawtext=fontfile=$font:text='$words':fontsize=$size:fontcolor=$colour:x=8+t*3:y=$y"
            y=$((y + size + 6))
          done
        done
        video+=",drawtext=fontfile=$serif:text='$words':fontsize=22:fontcolor=white:x=660-t*2:y=100"
        video+=",drawtext=fontfile=$serif:text='$words':fontsize=15:fontcolor=yellow:x=660:y=150+t*3"
        video+=",drawtext=fontfile=$font:text='$words':fontsize=30:fontcolor=white:x=20+t*5:y=560"
        video+=",drawtext=fontfile=$font:text='$words':fontsize=14:fontcolor=0x00ff80:x=20:y=640" ;;
      graphics)
        video="testsrc2=size=1280x720:rate=25" ;;
      photo)
        video="mandelbrot=size=640x360:rate=25:maxiter=200:start_scale=2:end_scale=0.5[m];"
        video+="color=c=black:size=640x360:rate=25,format=gbrp,geq=r='128+100*sin(X/97+T)'"
        video+=":g='128+90*sin(Y/71+X/211)':b='128+100*cos((X+Y)/131-T)'[g];"
        video+="cellauto=size=640x360:rate=25:rule=110:random_fill_ratio=0.5:random_seed=1,gblur=sigma=4[c];"
        video+="life=size=320x180:rate=25:mold=10:ratio=0.4:random_seed=2:life_color=#50c080:death_color=#603010,"
        video+="scale=640:360:flags=bicubic,gblur=sigma=2[l];"
        video+="[m][g]blend=all_mode=overlay[a];[a][l]blend=all_mode=softlight[b];[c]format=gbrp[c2];"
        video+="[b][c2]blend=all_mode=multiply:all_opacity=0.35,hue=s=0.55,scale=1280:720:flags=lanczos,"
        video+="noise=alls=14:allf=t+u:all_seed=3,gblur=sigma=0.6" ;;
    esac
    ffmpeg -v error -y -filter_complex "$video,format=rgb24[v]" -map "[v]" -frames:v "$frames" -t "$duration" \
      -c:v png "$out"
  }
  # psnr <movie or picture> <reference>: average RGB PSNR over all frames,
  # as ffmpeg reads both.
  psnr() {
    ffmpeg -v info -nostats -i "$1" -i "$2" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" \
      -f null - 2>&1 | sed -n 's/.*PSNR r:.* average:\([0-9.inf]*\).*/\1/p' | tail -1
  }
  # first_frame <movie> <png>: frame 0 as ffmpeg's decoder reads it.
  first_frame() { ffmpeg -v error -y -i "$1" -frames:v 1 "$2"; }
  # snapshot <movie> <png>: frame 0 as VantorelCmd's own decoder reads it.
  snapshot() {
    rm -f "$2"
    "$cmd" --cmd_line_snapshot -i "$1" -frame 0 -output_format png -o "$2" >"$2.log" 2>&1 || true
    [[ -s "$2" ]] || { echo "e2e_bench: VantorelCmd made no snapshot of $1" >&2; cat "$2.log" >&2; exit 1; }
  }
  codecs=(hap hapq)
  [[ -z "$codec_given" ]] || codecs=("$codec")
  for kind in text graphics photo; do
    src="$work/$kind.mov"
    make_picture "$kind" "$src"
    ffmpeg -v error -y -i "$src" -frames:v 1 "$work/${kind}_0.png"
    if [[ -n "${TEXTURE_BENCH:-}" ]]; then
      ffmpeg -v error -y -i "$src" -f rawvideo -pix_fmt rgba "$work/$kind.rgba"
      "$TEXTURE_BENCH" --raw 1280 720 "$work/$kind.rgba" --frames "$frames" | sed "s/^/texture content=$kind /"
      rm -f "$work/$kind.rgba"
    fi
    for c in "${codecs[@]}"; do
      case "$c" in
        hap) vcodec=hap; fformat=hap ;;
        hapq) vcodec=hapq; fformat=hap_q ;;
      esac
      theirs="$work/${kind}_${c}_ffmpeg.mov"
      ffmpeg -v error -y -i "$src" -vf format=rgba -c:v hap -format "$fformat" "$theirs"
      theirs_psnr=$(psnr "$theirs" "$src")
      snapshot "$theirs" "$work/${kind}_${c}_ffmpeg_0.png"
      theirs_ours=$(psnr "$work/${kind}_${c}_ffmpeg_0.png" "$work/${kind}_0.png")
      first_frame "$theirs" "$work/${kind}_${c}_ffmpeg_0_ff.png"
      theirs_theirs=$(psnr "$work/${kind}_${c}_ffmpeg_0_ff.png" "$work/${kind}_0.png")
      for q in fast normal slow; do
        mine="$work/${kind}_${c}_$q.mov"
        rm -f "$mine"
        "$cmd" --cmd_line_render -i "$src" -codec "$vcodec" -enc_quality "$q" -o "$mine" >"$mine.log" 2>&1 || true
        grep -q "^INFO : Output file : $mine\$" "$mine.log" || { echo "e2e_bench: VantorelCmd wrote no $mine" >&2; cat "$mine.log" >&2; exit 1; }
        mine_psnr=$(psnr "$mine" "$src")
        snapshot "$mine" "$work/${kind}_${c}_${q}_0.png"
        mine_ours=$(psnr "$work/${kind}_${c}_${q}_0.png" "$work/${kind}_0.png")
        first_frame "$mine" "$work/${kind}_${c}_${q}_0_ff.png"
        mine_theirs=$(psnr "$work/${kind}_${c}_${q}_0_ff.png" "$work/${kind}_0.png")
        awk -v c="$c" -v k="$kind" -v q="$q" -v m="$mine_psnr" -v t="$theirs_psnr" 'BEGIN {
          printf "pictures codec=%s content=%s quality=%s vantorel_psnr_db=%s ffmpeg_psnr_db=%s delta_db=%+.2f\n", c, k, q, m, t, m - t }'
        echo "reader codec=$c content=$kind quality=$q vantorel_via_ffmpeg_db=$mine_theirs vantorel_via_vantorel_db=$mine_ours ffmpeg_via_ffmpeg_db=$theirs_theirs ffmpeg_via_vantorel_db=$theirs_ours"
      done
    done
  done
  echo "e2e_bench: load average $(cut -d' ' -f1-3 /proc/loadavg) after the pictures" >&2
  exit 0
fi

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
    awk -v c="$codec" -v qw="$quality_word" -v k="$kind" -v n="$parallel" -v fr="$frames" -v vs="$v_secs" -v fs="$f_secs" \
        -v vc="$v_cpu" -v fc="$f_cpu" 'BEGIN {
      vf = n * fr / vs; ff = n * fr / fs
      printf "parallel codec=%s quality=%s content=%s n=%d frames=%d vantorel_fps=%.2f ffmpeg_fps=%.2f ratio=%.2f vantorel_cpu_s=%.2f ffmpeg_cpu_s=%.2f cpu_ratio=%.2f\n",
        c, qw, k, n, fr, vf, ff, vf / ff, vc, fc, fc / vc }'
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

echo "e2e codec=$codec quality=$quality_word frames=$frames vantorel_fps=$vantorel_fps ffmpeg_fps=$ffmpeg_fps ratio=$ratio vantorel_psnr_db=$vantorel_psnr ffmpeg_psnr_db=$ffmpeg_psnr"
echo "scaling codec=$codec quality=$quality_word cores=$cores fps_1=$fps_1 fps_all=$vantorel_fps speedup=$speedup"
echo "e2e_bench: load average $(cut -d' ' -f1-3 /proc/loadavg) while measuring" >&2
