function [names, classes, K] = encode_labels(y, n, caller)
%ENCODE_LABELS  The classes of the toolbox's labels.
%
%  [names, classes, K] = encode_labels(y, n, caller) gives the sorted
%  distinct labels of y (n of them: numbers, logicals, a char matrix with a
%  label per row or a cell array of strings), each label's 0-based class as
%  a 1 x n row, and the number of classes K. Errors carry the identifier
%  zelkor:<caller>:y.
%
%  See also zelkor_fit, zelkor_cv.

% SPDX-License-Identifier: GPL-3.0-or-later
id = ['zelkor:' caller ':y'];
if isa(y, 'string')
  y = cellstr(y);
end
if ischar(y)
  if size(y, 1) ~= n || ndims(y) ~= 2
    error(id, '%s: y as a char matrix must have one row per row of X (%d), not %d', caller, n, size(y, 1));
  end
  [names, ~, j] = unique(y, 'rows');
  K = size(names, 1);
elseif iscell(y)
  if ~iscellstr(y) || numel(y) ~= n
    error(id, '%s: y as a cell array must hold %d strings, one per row of X', caller, n);
  end
  [names, ~, j] = unique(y(:));
  K = numel(names);
elseif (isnumeric(y) || islogical(y)) && isreal(y)
  if numel(y) ~= n
    error(id, '%s: y must hold %d labels, one per row of X, not %d', caller, n, numel(y));
  end
  if any(isnan(y(:)))
    error(id, '%s: y must not hold NaN', caller);
  end
  [names, ~, j] = unique(double(y(:)));
  K = numel(names);
else
  error(id, '%s: y must be a real numeric or logical vector, a char matrix or a cell array of strings', caller);
end
classes = reshape(j, 1, []) - 1;
end
