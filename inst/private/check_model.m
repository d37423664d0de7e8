function check_model(model, caller)
%CHECK_MODEL  Stop with the caller's message unless model is a zelkor model.
%
%  check_model(model, caller) has the module check every field of the
%  model (its settings, class names, nodes, children, cells, labels, counts
%  and weights). The error identifier is zelkor:<caller>:model.
%
%  See also zelkor_fit.

% SPDX-License-Identifier: GPL-3.0-or-later
toolbox_module('check', model, caller);
end
