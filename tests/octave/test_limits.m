% A call past the memory budget, a call with a bad ZELKOR_MEMORY_LIMIT or a
% non-finite option ends with a clear error that names the module once, and
% the session goes on.

% SPDX-License-Identifier: GPL-3.0-or-later
failures = {};
saved = getenv('ZELKOR_MEMORY_LIMIT');

% {what, limit, inputs, expected identifier, expected start of the message, more text expected}
rand('seed', 18);
cases = {
  'two points, DIM 8, 16 cuts each', '1G', ...
    {rand(8, 2), [0 1], rand(8, 1), 16, 1, 'penalty', 1, 'pen_wt', 0.01}, ...
    'zelkor:zelkor_core:outOfMemory', 'zelkor_core: out of memory: this learning needs at least ', ...
    'more than its budget of 1.00 GB (set by ZELKOR_MEMORY_LIMIT); use fewer training points or lower max_cuts';
  '1000 points in 17^7 resolution vectors', '1G', ...
    {rand(7, 1000), double(rand(1, 1000) > 0.5), rand(7, 10), 16, 1, 'penalty', 2, 'pen_wt', 0.3}, ...
    'zelkor:zelkor_core:outOfMemory', 'zelkor_core: out of memory: this learning needs at least ', 'GB, more than';
  'levels outgrowing 4 MB', '4M', ...
    {rand(4, 20000), double(rand(1, 20000) > 0.5), rand(4, 5), 6, 1, 'penalty', 1, 'pen_wt', 0.001}, ...
    'zelkor:zelkor_core:outOfMemory', 'zelkor_core: out of memory: this learning needs ', 'its budget of 4.00 MB';
  'a limit that is not a size', '12X', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: The environment variable ZELKOR_MEMORY_LIMIT must be a positive whole number of bytes', '"12X"';
  'a limit of 0', '0', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: The environment variable ZELKOR_MEMORY_LIMIT must be', 'K, M or G';
  'NaN pen_wt', '', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1, 'pen_wt', NaN}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: The value of option "pen_wt" is NaN; it must be finite', '';
  'Inf cst_pen', '', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1, 'cst_pen', -Inf}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: The value of option "cst_pen" is -Inf; it must be finite', '';
  'NaN among the costs', '', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1, 'costs', [0.5 NaN]}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: The value of option "costs", entry 2, is NaN; it must be finite', '';
  'an option name with a NUL', '', ...
    {[0.2 0.7], [0 1], [0.1 0.9], 1, 1, ['penalty' char(0) 'junk'], 1}, ...
    'zelkor:zelkor_core:badInput', 'zelkor_core: Unknown Parameter', '';
};

for k = 1:size(cases, 1)
  what = cases{k, 1};
  setenv('ZELKOR_MEMORY_LIMIT', cases{k, 2});
  inputs = cases{k, 3};
  started = tic;
  message = '';
  identifier = '';
  try
    zelkor_core(inputs{:});
  catch err
    message = err.message;
    identifier = err.identifier;
  end
  seconds = toc(started);
  if isempty(message)
    failures{end + 1} = sprintf('%s: the call did not fail', what);
  elseif ~strcmp(identifier, cases{k, 4}) || ~strncmp(message, cases{k, 5}, length(cases{k, 5})) || ...
         (~isempty(cases{k, 6}) && isempty(strfind(message, cases{k, 6}))) || ~isempty(strfind(message, 'zelkor_core: zelkor_core'))
    failures{end + 1} = sprintf('%s: got [%s] ''%s''', what, identifier, message);
  elseif seconds > 10
    failures{end + 1} = sprintf('%s: the error took %.1f s', what, seconds);
  end

  % The session goes on: the next call, under the same limit (when it is
  % one), works.
  if isempty(strfind(cases{k, 5}, 'ZELKOR_MEMORY_LIMIT'))
    [train, test] = zelkor_core([0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 1);
    if ~isequal(train, [0 1]) || ~isequal(test, [0 1])
      failures{end + 1} = sprintf('%s: the next call gave [%s] [%s]', what, num2str(train), num2str(test));
    end
  end
end

% Finite values, negative ones among them, stay accepted.
setenv('ZELKOR_MEMORY_LIMIT', '');
try
  zelkor_core([0.2 0.7], [0 1], [0.1 0.9], 1, 1, 'penalty', 2, 'pen_wt', -1e300, 'cst_pen', -0.5, 'costs', [-1 2]);
catch err
  failures{end + 1} = sprintf('negative finite options: refused with ''%s''', err.message);
end

% The toolbox's 'MemoryLimit' holds for its call alone.
setenv('ZELKOR_MEMORY_LIMIT', '7G');
X = [(1:200)' / 200, mod(37 * (1:200)', 200) / 200];
y = X(:, 1) > 0.4;
calls = {'zelkor_fit', {}; 'zelkor_cv', {'KFold', 3, 'Verbose', false}};
for k = 1:size(calls, 1)
  caller = calls{k, 1};
  identifier = '';
  try
    feval(caller, X, y, 'MaxCuts', 6, 'MemoryLimit', '1K', calls{k, 2}{:});
  catch err
    identifier = err.identifier;
  end
  if ~strcmp(identifier, ['zelkor:' caller ':outOfMemory'])
    failures{end + 1} = sprintf('%s with MemoryLimit 1K: got [%s]', caller, identifier);
  end
  if ~strcmp(getenv('ZELKOR_MEMORY_LIMIT'), '7G')
    failures{end + 1} = sprintf('%s left ZELKOR_MEMORY_LIMIT at ''%s''', caller, getenv('ZELKOR_MEMORY_LIMIT'));
  end
end

setenv('ZELKOR_MEMORY_LIMIT', saved);
if ~isempty(failures)
  error('test_limits: %d failure(s):\n  %s', numel(failures), strjoin(failures, '\n  '));
end
fprintf('test_limits: %d calls ended as expected\n', size(cases, 1) + 1);
