#!/usr/bin/env bash
# Installs the Debian 12 packages Vantorel builds, tests and runs with.
# Idempotent: only what is missing is installed, and `apt-get update` runs only then.
# While another package-manager run holds apt's locks it waits, at most
# INSTALL_DEPS_LOCK_WAIT seconds (900 by default).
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
  libsquish-dev libxcb1-dev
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

# Another package-manager run (on a fresh machine, the system's own first
# updates) may hold apt's locks. apt-get waits up to LOCK_WAIT seconds for the
# dpkg lock (DPkg::Lock::Timeout), saying "Waiting for cache lock" meanwhile;
# that option does not cover the package lists' lock that `update` takes, so
# the update is tried again while that lock is held, as long.
LOCK_WAIT=${INSTALL_DEPS_LOCK_WAIT:-900}
APT=(env LC_ALL=C apt-get -o "DPkg::Lock::Timeout=$LOCK_WAIT")
if [[ -n "$SUDO" ]]; then APT=("$SUDO" "${APT[@]}"); fi

update_package_lists() {
  local start=$SECONDS output held said=""
  while ! output=$("${APT[@]}" update -q 2>&1); do
    held=$(grep -m 1 "Could not get lock" <<<"$output" || true)
    if [[ -z "$held" ]] || ((SECONDS - start >= LOCK_WAIT)); then
      printf '%s\n' "$output" >&2
      return 1
    fi
    if [[ -z "$said" ]]; then
      echo "install-deps: waiting up to ${LOCK_WAIT}s for another package manager run to end (${held#E: })"
      said=1
    fi
    sleep 5
  done
  printf '%s\n' "$output"
}

update_package_lists
"${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
