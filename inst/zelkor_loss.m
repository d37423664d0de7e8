function [loss, confusion] = zelkor_loss(model, X, y, varargin)
%ZELKOR_LOSS  The weighted misclassification of a tree on labelled data.
%
%  loss = zelkor_loss(model, X, y)
%  [loss, confusion] = zelkor_loss(model, X, y, name, value, ...)
%
%  Classifies the rows of X with the model, as zelkor_predict does, and
%  measures the weighted share of them predicted otherwise than y says. A
%  row whose label is missing (NaN, '' or a blank row) is left out; a row
%  the tree gives no class (possible only with zero or negative weights)
%  counts as wrong. The model keeps the loss on its own training rows in
%  model.ResubstitutionLoss.
%
%  INPUTS
%    model  a model from zelkor_fit.
%    X      m x d real matrix, d = model.NumFeatures; no NaN.
%    y      m labels of the kind the model was learned from, each one of
%           model.ClassNames.
%
%  OPTIONS (name, value)
%    'Weights'  m non-negative weights, not all 0. Default 1 each.
%    'Threads'  as in zelkor_predict.
%
%  OUTPUTS
%    loss       the weighted share of the rows predicted wrongly.
%    confusion  K x K: entry (i, j) counts the rows of class i (the i-th of
%               model.ClassNames) predicted as class j.
%
%  EXAMPLE
%    X = [0.1; 0.3; 0.6; 0.9];  y = [0; 0; 1; 0];
%    model = zelkor_fit(X, y, 'MaxCuts', 1);   % one cut at 0.5
%    [loss, confusion] = zelkor_loss(model, X, y)   % 0.25, [3 0; 1 0]
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, zelkor_view, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 3
  error('zelkor:zelkor_loss:nargin', 'zelkor_loss: needs a model, X and y: loss = zelkor_loss(model, X, y)');
end
X = host_predictors(X, {});
[loss, confusion] = toolbox_module('loss', model, X, host_labels(y), varargin{:});
end

%!test
%! model = zelkor_fit([0.1; 0.3; 0.6; 0.9], [0; 0; 1; 0], 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1, ...
%!                    'Bounds', [0; 1]);
%! [loss, confusion] = zelkor_loss(model, [0.1; 0.6; 0.8; 0.55], [0; 0; 0; 1], 'Weights', [1 2 1 4]);
%! assert(loss, 2 / 8);
%! assert(confusion, [2 1; 0 1]);
%!error <label 7> zelkor_loss(zelkor_fit([0.1; 0.9], [0; 1]), [0.5], 7)
