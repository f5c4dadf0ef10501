#!/usr/bin/env bash
# Builds Vantorel and runs its main job: converting a sample clip to a HAP movie.
# The sample (two seconds of 1080p ProRes 422 HQ with stereo PCM) is made by
# ffmpeg's lavfi sources in build/sample/; VantorelCmd converts it with its
# default preset and the path it wrote is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

cmd=build/cli/VantorelCmd
sample_dir=build/sample
rm -rf "$sample_dir"
mkdir -p "$sample_dir"
sample="$sample_dir/sample_1080p.mov"
ffmpeg -v error -y \
  -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -filter_complex "[1:a]pan=stereo|c0=c0|c1=0.5*c0[a]" -map 0:v -map "[a]" \
  -t 2 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s16le "$sample"

log="$sample_dir/render.log"
status=0
"$cmd" --cmd_line_render -i "$sample" | tee "$log" || status=$?
if ((status != 0)); then
  echo "main-job: VantorelCmd failed (exit $status)" >&2
  exit "$status"
fi
written=$(sed -n 's/^INFO : Output file : //p' "$log")
if [[ -z "$written" ]]; then
  echo "main-job: VantorelCmd named no output file" >&2
  exit 1
fi
echo "main-job: HAP movie written to $written"
