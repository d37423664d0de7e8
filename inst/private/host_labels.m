function y = host_labels(y)
%HOST_LABELS  Labels in a type the module reads: MATLAB's strings as a cell array of texts.
%
%  See also zelkor_fit, zelkor_cv.

% SPDX-License-Identifier: GPL-3.0-or-later
if isa(y, 'string')
  y = cellstr(y);
end
end
