#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up what is missing, builds zelkor_core.mex and runs the demo: a
# two-dimensional two-class problem learned, reported and drawn to a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
picture="$(pwd)/build/zelkor_demo.png"
octave-cli --no-gui --no-history --no-init-file --quiet --path build --path inst \
  --eval "zelkor_demo('$picture')"
