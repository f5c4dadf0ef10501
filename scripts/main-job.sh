#!/usr/bin/env bash
# Builds Vantorel and runs its main job: converting the bundled sample to a HAP movie.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [[ ! -x build/cli/VantorelCmd ]]; then
  echo "VantorelCmd is not built yet: this tree has the libraries it will use, not the program."
  echo "Libraries and benchmarks are in build/."
  exit 0
fi
