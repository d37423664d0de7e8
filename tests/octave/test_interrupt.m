% Ctrl-C during a long call: the script sends itself SIGINT 2 s into a call
% that would take some 20 s; the call must end within a second or so with an
% error a try catches, and the session goes on.

rand('seed', 18);
x = rand(16, 300000);
y = double(rand(1, 300000) > 0.5);
system(sprintf('sh -c "sleep 2; kill -INT %d" &', getpid()));
started = tic;
message = '';
identifier = '';
try
  zelkor_core(x, y, x(:, 1:10), 1, 1, 'penalty', 1, 'pen_wt', 0.001);
catch err
  message = err.message;
  identifier = err.identifier;
end
seconds = toc(started);

failures = {};
if ~strcmp(message, 'zelkor_core: interrupted') || ~strcmp(identifier, 'zelkor:zelkor_core:interrupted')
  failures{end + 1} = sprintf('the call ended with [%s] ''%s''', identifier, message);
end
% 2 s until the signal; generous for a loaded machine, far below the call's length.
if seconds > 6
  failures{end + 1} = sprintf('the error came %.1f s after the call began', seconds);
end
[train, test] = zelkor_core([0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1);
if ~isequal(train, [0 1]) || ~isequal(test, [0 1])
  failures{end + 1} = sprintf('the next call gave [%s] [%s]', num2str(train), num2str(test));
end

if ~isempty(failures)
  error('test_interrupt: %d failure(s):\n  %s', numel(failures), strjoin(failures, '\n  '));
end
fprintf('test_interrupt: interrupted after %.2f s, the signal sent at 2 s\n', seconds);
