#!/usr/bin/env bash
# Installs the Debian 12 packages Vantorel builds, tests and runs with.
# Idempotent: only what is missing is installed, and `apt-get update` runs only then.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  sox lame
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libpng-dev libtiff-dev zlib1g-dev
  libzimg-dev libebur128-dev libsamplerate0-dev
  libsnappy-dev liblz4-dev libsoundio-dev
  libvulkan-dev glslc
  fonts-roboto-unhinted
  ffmpeg
)
TEST_PKGS=(
  libgtest-dev libgmock-dev libbenchmark-dev sox
  mesa-vulkan-drivers vulkan-validationlayers xvfb xauth clang libclang-rt-14-dev ccache qemu-user
  libsquish-dev
)

want=("${BUILD_PKGS[@]}")
if [[ "${1:-}" == "--with-tests" ]]; then
  want+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#want[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
