#!/usr/bin/env bash
# Installs what building and testing zelkor_core needs on Debian 12, if it is
# missing: a C++ compiler, CMake, GoogleTest, GNU Octave with its headers, and
# gnuplot for the demo's picture.
set -euo pipefail

packages=(g++ cmake make libgtest-dev octave octave-dev gnuplot-nox)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
