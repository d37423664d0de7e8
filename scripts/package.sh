#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes dist/zelkor-<version>.tar.gz, the Octave package, from the
# checkout: DESCRIPTION (which holds the version), COPYING, INDEX, NEWS, the
# functions of inst/, and the sources src/Makefile builds on `pkg install`.
# build_zelkor_core stays out: it builds from a source checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
name="zelkor-$version"
mkdir -p dist
git ls-files -z DESCRIPTION COPYING INDEX NEWS post_install.m inst src/Makefile src/engine src/platform src/host/interrupt.h src/host/octave src/gateway src/mex src/toolbox src/toolbox_mex |
  grep -z -v '^inst/build_zelkor_core\.m$' |
  tar -czf "dist/$name.tar.gz" --null --files-from=- --transform "s,^,$name/," --owner=0 --group=0 --numeric-owner
echo "scripts/package.sh: wrote dist/$name.tar.gz"
