function varargout = zelkor_mex(varargin)
%ZELKOR_MEX  The toolbox's compiled entry point (internal: call zelkor_fit).
%
%  model = zelkor_mex('fit', X, y, name, value, ...)
%  [label, score, node] = zelkor_mex('predict', model, X, name, value, ...)
%  cv = zelkor_mex('cv', X, y, name, value, ...)
%  ens = zelkor_mex('ensemble', X, y, name, value, ...)
%  zelkor_mex('check', model, caller)
%
%  The toolbox functions zelkor_fit, zelkor_predict, zelkor_cv and
%  zelkor_ensemble are thin wrappers of these commands: every option, check, default, the label
%  encoding, the scaling by the bounds, the folds and the grid are decided
%  here, in compiled code, the same in every host. 'check' checks every
%  field of a model for zelkor_view and zelkor_plot (caller names the
%  function in the message).
%
%  Errors carry the identifiers of the toolbox function served, such as
%  zelkor:zelkor_fit:MaxCuts or zelkor:zelkor_predict:model; a bad command
%  gives zelkor:zelkor_mex:badArgument.
%
%  EXAMPLE
%    model = zelkor_mex('fit', [0.2; 0.7], [0; 1], 'MaxCuts', 1, 'Penalty', 1, 'PenaltyWeight', 0);
%    [label, score, node] = zelkor_mex('predict', model, [0.1; 0.9])   % [0; 1], [1 0; 0 1], [2; 3]
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, build_zelkor_core.

% SPDX-License-Identifier: GPL-3.0-or-later
% Only reached when the compiled module is not on the path ahead of this file.
error('zelkor:zelkor_mex:missing', 'zelkor_mex: the compiled module is missing; run build_zelkor_core');
end

%!test
%! model = zelkor_mex('fit', [0.2; 0.7], [0; 1], 'MaxCuts', 1, 'Penalty', 1, 'PenaltyWeight', 0);
%! [label, score, node] = zelkor_mex('predict', model, [0.1; 0.9]);
%! assert([label, node], [0 2; 1 3]);
%!error <unknown command 'learn'> zelkor_mex('learn')
