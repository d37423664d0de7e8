#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Octave package with scripts/package.sh and installs it twice,
# each time into temporary prefixes and package lists (the user's own
# packages and lists are not touched), in the two layouts Octave uses:
#   inside  the architecture folder inside the package's folder, as a
#           user's install makes it (pkg install -local);
#   apart   the architecture folder apart from it, as a global install
#           makes it (pkg install -global, pkg prefix given two folders).
# In each it checks where the files went, loads the package, runs its
# self-tests with pkg test, reads help zelkor_core and help zelkor, makes
# one call of each function and uninstalls the package. Ends with the line
# "pkg test: N passed, M failed" over both installs (M counts the other
# checks' failures too); exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball="$(pwd)/dist/zelkor-$version.tar.gz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/check_install.m" <<'EOF'
% One install of the package, in the layout named by the first argument,
% into the prefixes the others name. Prints "layout: N passed, M failed".
args = argv();
[layout, tarball, prefix, archprefix, lists] = deal(args{:});
passed = 0;
failures = {};
function failures = expect(failures, holds, varargin)
  if ~holds
    failures{end + 1} = sprintf(varargin{:});
  end
end
function text = help_text(name)
  try
    text = evalc(sprintf('help %s', name));
  catch err
    text = err.message;
  end
end
function yes = inside(file, folder)
  yes = strncmp(file, [folder filesep], numel(folder) + 1);
end

pkg('prefix', prefix, archprefix);
pkg('local_list', fullfile(lists, 'octave_packages'));
pkg('global_list', fullfile(lists, 'octave_packages_global'));
if strcmp(layout, 'inside')
  pkg('install', '-local', tarball);
else
  pkg('install', '-global', tarball);
end
installed = pkg('list', 'zelkor');
desc = installed{1};
arch = dir(fullfile(desc.archprefix, '*', 'zelkor_core.mex'));
failures = expect(failures, numel(arch) == 1, 'zelkor_core.mex is not in an architecture folder of %s', desc.archprefix);
if numel(arch) == 1
  arch_dir = arch(1).folder;
  failures = expect(failures, inside(arch_dir, desc.dir) == strcmp(layout, 'inside'), ...
                    'the architecture folder %s is not %s the package folder %s', arch_dir, layout, desc.dir);
  for name = {'zelkor_core', 'zelkor_mex'}
    failures = expect(failures, exist(fullfile(arch_dir, [name{1} '.mex']), 'file') == 3, '%s.mex is not in %s', name{1}, arch_dir);
    failures = expect(failures, exist(fullfile(arch_dir, [name{1} '.m']), 'file') == 2, 'the help of %s is not next to it', name{1});
    failures = expect(failures, exist(fullfile(desc.dir, [name{1} '.m']), 'file') == 0, 'the help of %s is left in %s', name{1}, desc.dir);
  end
end

pkg('load', 'zelkor');
for name = {'zelkor_core', 'zelkor_mex'}
  found = which(name{1});
  failures = expect(failures, numel(found) > 4 && strcmp(found(end - 3:end), '.mex'), '%s is %s, not the module', name{1}, found);
end

% The module's help, from the .m file beside it.
text = help_text('zelkor_core');
failures = expect(failures, ~isempty(strfind(text, 'Learn an optimal dyadic decision tree')) && isempty(strfind(text, 'not documented')), ...
                  'help zelkor_core shows no help of the module:\n%s', text);
% The package's contents: every function it ships, and only those.
text = help_text('zelkor');
shipped = {'zelkor_fit', 'zelkor_predict', 'zelkor_cv', 'zelkor_ensemble', 'zelkor_loss', 'zelkor_view', 'zelkor_plot', 'zelkor_importance', 'zelkor_core', 'zelkor_demo'};
for name = shipped
  failures = expect(failures, ~isempty(regexp(text, ['\<' name{1} '\s+-'], 'once')), 'help zelkor does not list %s', name{1});
  failures = expect(failures, any(exist(name{1}) == [2 3]), '%s is not installed', name{1});
end
listed = regexp(text, '(\w+)\s+-', 'tokens');
for k = 1:numel(listed)
  failures = expect(failures, any(strcmp(listed{k}{1}, shipped)), 'help zelkor lists %s, which the package does not ship', listed{k}{1});
end

report = evalc('pkg(''test'', ''zelkor'')');
pass = sscanf(regexp(report, 'PASS +\d+', 'match', 'once')(5:end), '%d');
fail = sscanf(regexp(report, 'FAIL +\d+', 'match', 'once')(5:end), '%d');
if isempty(pass) || isempty(fail)
  failures{end + 1} = sprintf('pkg test printed no summary:\n%s', report);
else
  passed = pass;
  if fail > 0
    failures{end + 1} = sprintf('pkg test: %d failed:\n%s', fail, report);
  end
end

% One call of each function, from the installed package.
if isempty(getenv('DISPLAY'))
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
set(0, 'DefaultFigureVisible', 'off');
calls = {
  'zelkor_core', 'x = [0.1 0.2 0.7 0.9]; zelkor_core(x, [0 0 1 1], x, 1, 1, ''penalty'', 1, ''pen_wt'', 0.01);';
  'zelkor_fit', 'model = zelkor_fit([0.1; 0.2; 0.7; 0.9], {''a''; ''a''; ''b''; ''b''}, ''MaxCuts'', 1, ''Penalty'', 1, ''PenaltyWeight'', 0.01);';
  'zelkor_predict', 'zelkor_predict(model, [0.1; 0.9]);';
  'zelkor_loss', 'zelkor_loss(model, [0.1; 0.9], {''a''; ''b''});';
  'zelkor_importance', 'zelkor_importance(model);';
  'zelkor_view', 'zelkor_view(model);';
  'zelkor_plot', 'zelkor_plot(model, [0.1; 0.2; 0.7; 0.9], {''a''; ''a''; ''b''; ''b''}); close(''all'');';
  'zelkor_cv', ['zelkor_cv([0.1; 0.2; 0.7; 0.9; 0.15; 0.25; 0.75; 0.85], {''a''; ''a''; ''b''; ''b''; ''a''; ''a''; ''b''; ''b''}, ' ...
                '''KFold'', 2, ''MaxCuts'', 1, ''Penalty'', 1, ''PenaltyWeight'', 0.01, ''Verbose'', false);'];
  'zelkor_ensemble', 'zelkor_predict(zelkor_ensemble([0.1; 0.2; 0.7; 0.9], {''a''; ''a''; ''b''; ''b''}, ''NumTrees'', 3, ''MaxCuts'', 1), 0.5);';
  'zelkor_demo', 'zelkor_demo([tempname() ''.png'']); close(''all'');';
};
for k = 1:size(calls, 1)
  try
    evalc(calls{k, 2});
  catch err
    failures{end + 1} = sprintf('%s: %s', calls{k, 1}, err.message);
  end
end

pkg('unload', 'zelkor');
pkg('uninstall', 'zelkor');
failures = expect(failures, ~exist(desc.dir, 'dir'), 'uninstalling left %s', desc.dir);
failures = expect(failures, ~exist(fullfile(desc.archprefix), 'dir'), 'uninstalling left %s', desc.archprefix);
for k = 1:numel(failures)
  printf('%s: %s\n', layout, failures{k});
end
printf('%s: %d passed, %d failed\n', layout, passed, numel(failures));
exit(~isempty(failures));
EOF

total_passed=0
total_failed=0
status=0
for layout in inside apart; do
  run="$work/$layout"
  mkdir -p "$run/lists"
  if [ "$layout" = inside ]; then
    prefix="$run/packages" archprefix="$run/packages"
  else
    prefix="$run/share/packages" archprefix="$run/lib/packages"
  fi
  (cd "$run" && octave-cli --no-gui --no-history --no-init-file --quiet "$work/check_install.m" \
     "$layout" "$tarball" "$prefix" "$archprefix" "$run/lists") | tee "$run/log" || status=1
  line=$(grep -E "^$layout: [0-9]+ passed, [0-9]+ failed$" "$run/log" | tail -1 || true)
  if [ -z "$line" ]; then
    echo "scripts/test_package.sh: the $layout install ended without its summary" >&2
    status=1
    total_failed=$((total_failed + 1))
    continue
  fi
  read -r passed failed < <(echo "$line" | sed -E 's/.*: ([0-9]+) passed, ([0-9]+) failed/\1 \2/')
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done
echo "pkg test: $total_passed passed, $total_failed failed"
[ "$status" -eq 0 ] && [ "$total_failed" -eq 0 ]
