% The help of each toolbox function, as a user reads it from build/: it
% starts with the H1 line, ends with a See also line, and its example runs.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function run_example(example)
  % A workspace of its own, as a user's session would be.
  evalc(example);
end

if isempty(getenv('DISPLAY'))
  % No display: gnuplot can still draw, into a figure never shown.
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
set(0, 'DefaultFigureVisible', 'off');

for name = {'zelkor_fit', 'zelkor_predict', 'zelkor_cv', 'zelkor_ensemble', 'zelkor_loss', 'zelkor_importance', 'zelkor_view', 'zelkor_plot', 'zelkor_mex'}
  f = name{1};
  text = help(f);
  lines = regexp(strtrim(text), "\n", "split");
  if isempty(regexpi(lines{1}, ['^\s*' f '\s+\S']))
    error('%s: the help does not start with its H1 line: %s', f, lines{1});
  end
  if isempty(regexp(lines{end}, '^\s*See also \w', 'once'))
    error('%s: the help does not end with a See also line: %s', f, lines{end});
  end
  start = find(~cellfun(@isempty, regexp(lines, '^\s*EXAMPLE\s*$')), 1);
  if isempty(start)
    error('%s: the help has no EXAMPLE', f);
  end
  example = {};
  for k = start + 1:numel(lines)
    if isempty(strtrim(lines{k}))
      break;
    end
    example{end + 1} = lines{k};
  end
  try
    run_example(strjoin(example, "\n"));
  catch failure
    error('%s: the example fails: %s\n%s', f, failure.message, strjoin(example, "\n"));
  end
  close('all');
end
