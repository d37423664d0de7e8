#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every test: the unit tests and the fuzz targets (libFuzzer, a fixed
# number of inputs from a fixed seed) built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, where any compiler warning fails the build,
# then the unit tests under ThreadSanitizer, then the Octave package (built,
# installed into a temporary prefix, pkg test), then the release build, the
# Python package (installed into a temporary virtual environment, its tests,
# an sdist and a wheel), and the unit tests, the fuzz targets (fixed-seed
# driver), the end-to-end Octave tests (the demo among them) and memcheck
# over the learning tests of the release build. The last lines are ctest's
# summary.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKOR_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DZELKOR_BUILD_OCTAVE_MEX=OFF -DZELKOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure --no-tests=error -j "$jobs")

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKOR_THREAD_SANITIZE=ON \
  -DZELKOR_BUILD_OCTAVE_MEX=OFF -DZELKOR_BUILD_BENCH=OFF -DZELKOR_BUILD_FUZZ=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j "$jobs")

# The Octave package, installed into a temporary prefix and tested there.
scripts/test_package.sh

scripts/build.sh
# After the release build: the Python tests compare with its Octave modules.
scripts/test_python.sh
cd build && ctest --output-on-failure --no-tests=error -j "$jobs"
