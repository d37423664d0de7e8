function importance = zelkor_importance(model)
%ZELKOR_IMPORTANCE  How much each feature's cuts lower a tree's cost.
%
%  importance = zelkor_importance(model)
%
%  For every cut of the tree, the cost it saves: the node's cost as a leaf
%  less the costs of its two halves as leaves, each cost the leaf cost the
%  tree was learned with (misclassified weight, penalty and LeafCost).
%  Each feature's importance is the sum over the cuts along it, divided by
%  the sum over all cuts, so that the importances sum to 1 (all 0 for a
%  tree without a cut). A cut that pays only through the cuts below it
%  saves a negative amount.
%
%  INPUT
%    model       a model from zelkor_fit.
%
%  OUTPUT
%    importance  1 x d, one value per feature.
%
%  EXAMPLE
%    X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%    model = zelkor_fit(X, X(:, 1) > 0.5, 'MaxCuts', 2);
%    zelkor_importance(model)        % [1 0]: every cut is along x1
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, zelkor_loss, zelkor_view, zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin ~= 1
  error('zelkor:zelkor_importance:nargin', 'zelkor_importance: needs one input, the model');
end
importance = toolbox_module('importance', model);
end

%!test
%! X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%! assert(zelkor_importance(zelkor_fit(X, X(:, 1) > 0.5, 'MaxCuts', 2)), [1 0]);
%!error <needs one input> zelkor_importance()
