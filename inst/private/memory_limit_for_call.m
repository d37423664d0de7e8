function restore = memory_limit_for_call(caller, given)
% The 'MemoryLimit' option, when given, as ZELKOR_MEMORY_LIMIT for the
% module calls that follow; the variable is put back when restore is
% cleared. A number of bytes or a text such as '2G' (K, M and G: 1024,
% 1024^2, 1024^3 bytes).

% SPDX-License-Identifier: GPL-3.0-or-later
restore = [];
if ~isfield(given, 'MemoryLimit')
  return;
end
limit = given.MemoryLimit;
if isnumeric(limit) && isscalar(limit) && isreal(limit) && isfinite(limit) && limit >= 1 && limit == round(limit)
  text = sprintf('%.0f', limit);
elseif ischar(limit) && size(limit, 1) == 1 && ~isempty(regexp(limit, '^[0-9]+[KMGkmg]?$', 'once')) && ...
       ~isempty(regexp(limit, '[1-9]', 'once'))
  text = limit;
else
  error(['zelkor:' caller ':MemoryLimit'], ...
        '%s: MemoryLimit must be a positive whole number of bytes, or a text such as ''512M'' or ''2G''', caller);
end
previous = getenv('ZELKOR_MEMORY_LIMIT');
setenv('ZELKOR_MEMORY_LIMIT', text);
restore = onCleanup(@() setenv('ZELKOR_MEMORY_LIMIT', previous));
end
