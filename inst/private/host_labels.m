function y = host_labels(y)
%HOST_LABELS  Labels in a type the module reads.
%
%  y = host_labels(y) turns MATLAB's strings and categorical arrays into
%  cell arrays of texts (a missing string or an undefined category becomes
%  '', a missing label); anything else is passed on as it is.
%
%  See also zelkor_fit, zelkor_cv, zelkor_loss.

% SPDX-License-Identifier: GPL-3.0-or-later
if isa(y, 'string') || isa(y, 'categorical')
  y = cellstr(y);
  y(strcmp(y, '<missing>') | strcmp(y, '<undefined>')) = {''};
end
end
