function restore = threads_for_call(caller, given)
% The 'Threads' option, when given, as ZELKOR_THREADS for the module calls
% that follow; the variable is put back when restore is cleared.

% SPDX-License-Identifier: GPL-3.0-or-later
restore = [];
if ~isfield(given, 'Threads')
  return;
end
threads = given.Threads;
if ~isnumeric(threads) || ~isscalar(threads) || ~isreal(threads) || ~isfinite(threads) || threads < 1 || ...
   threads > 1024 || threads ~= round(threads)
  error(['zelkor:' caller ':Threads'], '%s: Threads must be a whole number from 1 to 1024', caller);
end
previous = getenv('ZELKOR_THREADS');
setenv('ZELKOR_THREADS', sprintf('%d', threads));
restore = onCleanup(@() setenv('ZELKOR_THREADS', previous));
end
