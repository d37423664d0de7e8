#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Python package, offline, with Debian's Python and packages: installed
# from the checkout into a temporary virtual environment that sees them
# (no package index, no build isolation), its tests (python/tests) run with
# that environment's Python, then an sdist and a wheel built from it with
# python3 -m build. The tests may run the Octave modules of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The machine's pip configuration (extra indexes or wheel folders) stays out.
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index --no-cache-dir .
# The tests import the installed package, not python/zelkor (no _core there).
"$work/venv/bin/python" -c 'import sys, zelkor._core; sys.exit(0 if "/venv/" in zelkor._core.__file__ else "not the installed zelkor")'

status=0
"$work/venv/bin/python" -m pytest -p no:cacheprovider python/tests -q || status=$?
if [ "$status" -eq 5 ]; then
  # No tests collected: a failure only where there are tests to collect.
  if compgen -G "python/tests/test_*.py" >/dev/null || compgen -G "python/tests/*_test.py" >/dev/null; then
    echo "scripts/test_python.sh: pytest collected no tests from python/tests" >&2
    exit 1
  fi
  status=0
fi
[ "$status" -eq 0 ] || exit "$status"

# The sdist must carry every source: the wheel is built from it alone.
"$python" -m build --no-isolation --outdir "$work/dist" . >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
sdist=$(compgen -G "$work/dist/zelkor-*.tar.gz")
wheel=$(compgen -G "$work/dist/zelkor-*.whl")
tar -tzf "$sdist" >"$work/sdist.txt"
"$python" -m zipfile -l "$wheel" >"$work/wheel.txt"
grep -q '/src/modules\.txt$' "$work/sdist.txt" || { echo "scripts/test_python.sh: the sdist lacks src/modules.txt" >&2; exit 1; }
grep -q 'zelkor/_core\..*so' "$work/wheel.txt" || { echo "scripts/test_python.sh: the wheel lacks zelkor._core" >&2; exit 1; }
echo "scripts/test_python.sh: built $(basename "$sdist") and $(basename "$wheel")"
