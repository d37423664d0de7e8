#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Octave package with scripts/package.sh, installs it into a
# temporary prefix (the user's own packages and package lists are not
# touched), loads it, runs its self-tests with pkg test and one call of each
# function, and uninstalls it. Ends with the line "pkg test: N passed, M
# failed"; exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball="$(pwd)/dist/zelkor-$version.tar.gz"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cd "$prefix"
octave-cli --no-gui --no-history --no-init-file --quiet --eval "
  pkg('prefix', '$prefix/packages', '$prefix/packages');
  pkg('local_list', '$prefix/octave_packages');
  pkg('global_list', '$prefix/octave_packages_global');
  pkg('install', '$tarball');
  pkg('load', 'zelkor');
  report = evalc('pkg(''test'', ''zelkor'')');
  passed = sscanf(regexp(report, 'PASS +\d+', 'match', 'once')(5:end), '%d');
  failed = sscanf(regexp(report, 'FAIL +\d+', 'match', 'once')(5:end), '%d');
  if isempty(passed) || isempty(failed)
    disp(report);
    error('pkg test printed no summary');
  end
  if failed > 0
    disp(report);
  end
  % One call of each function, from the installed package.
  x = [0.1 0.2 0.7 0.9];
  zelkor_core(x, [0 0 1 1], x, 1, 1, 'penalty', 1, 'pen_wt', 0.01);
  model = zelkor_fit(x', {'a'; 'a'; 'b'; 'b'}, 'MaxCuts', 1, 'Penalty', 1, 'PenaltyWeight', 0.01);
  zelkor_predict(model, x');
  text = zelkor_view(model);
  cv = zelkor_cv([x'; x'], {'a'; 'a'; 'b'; 'b'; 'a'; 'a'; 'b'; 'b'}, 'KFold', 2, 'MaxCuts', 1, 'Penalty', 1, ...
                 'PenaltyWeight', 0.01, 'Verbose', false);
  pkg('uninstall', 'zelkor');
  printf('pkg test: %d passed, %d failed\n', passed, failed);
  exit(failed > 0);
"
