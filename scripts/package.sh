#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes dist/zelkor-<version>.tar.gz, the Octave package, from the
# checkout: DESCRIPTION (which holds the version), COPYING, INDEX, NEWS, the
# functions of inst/, and the sources src/Makefile builds on `pkg install`:
# the folders of the modules' layers and Octave's host layer, as
# src/modules.txt lists them, with the host's interface and the list itself.
# build_zelkor_core stays out: it builds from a source checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
name="zelkor-$version"
list=src/modules.txt

# The words of the list's line "<key> = words".
list_value() {
  local key=${1//./\\.}
  sed -n "s/^$key[[:space:]]*=[[:space:]]*//p" "$list"
}

layers=$(sed -n 's/^layers\.[A-Za-z0-9_]*[[:space:]]*=//p' "$list")
folders=$(for layer in $layers; do list_value "folders.$layer"; done; list_value host.octave)
sources=()
for folder in $folders; do
  if [ -z "$(git ls-files "src/$folder")" ]; then
    echo "scripts/package.sh: $list lists src/$folder, which holds no files in git" >&2
    exit 1
  fi
  sources+=("src/$folder")
done

mkdir -p dist
git ls-files -z DESCRIPTION COPYING INDEX NEWS post_install.m inst src/Makefile "$list" src/host/interrupt.h "${sources[@]}" |
  grep -z -v '^inst/build_zelkor_core\.m$' |
  tar -czf "dist/$name.tar.gz" --null --files-from=- --transform "s,^,$name/," --owner=0 --group=0 --numeric-owner
echo "scripts/package.sh: wrote dist/$name.tar.gz"
