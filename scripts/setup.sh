#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, testing and the demo need on Debian 12, if it is
# missing: the C++ compilers (g++, and clang for the sanitizer build), CMake,
# GoogleTest, Valgrind (memcheck), GNU Octave with its headers, what the
# demo's picture needs, and Python with what the Python package builds on
# (Python's headers, pybind11, setuptools, wheel, build, venv and pip) and
# what it and its tests use (numpy, scikit-learn, scipy, matplotlib, pytest
# and Dask's distributed).
set -euo pipefail

# Packages are installed without their recommendations, so the two the picture
# needs are named here: Octave's text renderer loads FreeSans from
# fonts-freefont-otf, and print -dpng renders through Ghostscript (gs).
packages=(g++ clang cmake make libgtest-dev valgrind octave octave-dev gnuplot-nox fonts-freefont-otf ghostscript
  python3 python3-dev python3-pybind11 pybind11-dev python3-setuptools python3-wheel python3-build python3-venv
  python3-pip python3-numpy python3-sklearn python3-scipy python3-matplotlib python3-pytest python3-distributed)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# apt's progress stays in a log that is shown only if something fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: installing ${missing[*]} failed (apt's output is above)" >&2
  exit 1
fi
