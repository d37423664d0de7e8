% Ctrl-C during a long call: the script sends itself SIGINT 2 s into a call
% that would take far longer; the call must end within a second or so with
% an error a try catches, and the session goes on. zelkor_core, then a
% cross-validation grid whose learnings run on worker threads.

% SPDX-License-Identifier: GPL-3.0-or-later
rand('seed', 18);
x = rand(16, 300000);
y = double(rand(1, 300000) > 0.5);
calls = {
  'zelkor_core', @() zelkor_core(x, y, x(:, 1:10), 1, 1, 'penalty', 1, 'pen_wt', 0.001), ...
    'zelkor_core: interrupted', 'zelkor:zelkor_core:interrupted';
  'zelkor_cv', @() zelkor_cv(x(1:8, 1:100000)', y(1:100000), 'MaxCuts', 2, 'KFold', 5, ...
                             'PenaltyWeight', [0.1 0.2 0.3], 'Penalty', 2, 'Threads', 3, 'Verbose', false), ...
    'zelkor_cv: interrupted', 'zelkor:zelkor_cv:interrupted';
};

failures = {};
for k = 1:size(calls, 1)
  system(sprintf('sh -c "sleep 2; kill -INT %d" &', getpid()));
  started = tic;
  message = '';
  identifier = '';
  try
    calls{k, 2}();
  catch err
    message = err.message;
    identifier = err.identifier;
  end
  seconds = toc(started);
  if ~strcmp(message, calls{k, 3}) || ~strcmp(identifier, calls{k, 4})
    failures{end + 1} = sprintf('%s ended with [%s] ''%s''', calls{k, 1}, identifier, message);
  end
  % 2 s until the signal, then well under a second to the next check:
  % 2 s more is generous for a loaded machine of two cores.
  if seconds > 4
    failures{end + 1} = sprintf('%s: the error came %.1f s after the call began', calls{k, 1}, seconds);
  end
  fprintf('test_interrupt: %s interrupted after %.2f s, the signal sent at 2 s\n', calls{k, 1}, seconds);
end
[train, test] = zelkor_core([0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1);
if ~isequal(train, [0 1]) || ~isequal(test, [0 1])
  failures{end + 1} = sprintf('the next call gave [%s] [%s]', num2str(train), num2str(test));
end

if ~isempty(failures)
  error('test_interrupt: %d failure(s):\n  %s', numel(failures), strjoin(failures, '\n  '));
end
