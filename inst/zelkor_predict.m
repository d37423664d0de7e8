function [label, score, node] = zelkor_predict(model, X, varargin)
%ZELKOR_PREDICT  Classify observations with a tree from zelkor_fit.
%
%  label = zelkor_predict(model, X)
%  [label, score, node] = zelkor_predict(model, X)
%  ... = zelkor_predict(model, X, 'Threads', t)
%
%  Scales X by model.Bounds as zelkor_fit does (a value outside the bounds
%  goes to the nearest face), follows each observation down the tree and
%  takes the class of the deepest node on its path that has one: the leaf
%  reached, or the nearest node above it when the leaf has no class of its
%  own (a cell without weight). Labels are the same as zelkor_core's test
%  predictions for the same settings.
%
%  An ensemble from zelkor_ensemble: X goes through its feature scaling,
%  then every tree; score is the trees' shares averaged (summed in tree
%  order, divided by NumTrees), label the class of the largest (a tie to
%  the first class), and node m x NumTrees, each tree's leaf.
%
%  INPUTS
%    model  a model from zelkor_fit (or loaded from a file saved from one),
%           or an ensemble from zelkor_ensemble.
%    X      m x d real matrix, one row per observation, d =
%           model.NumFeatures; no NaN (Inf goes to the nearest face).
%
%  OPTIONS (name, value pairs)
%    'Threads'  The threads the observations are shared out to; the
%               results are the same for every number. Default:
%               ZELKOR_THREADS when set, else every core of the machine.
%
%  OUTPUTS
%    label  m x 1, in the type of model.ClassNames: a numeric or logical
%           column of the labels' own class, a cell column of strings or a
%           char matrix of m rows. When no node on an observation's path
%           has a class (only possible with zero or negative weights;
%           zelkor_core reports -2 there), its label is NaN (0 for integer
%           and logical labels), '' or a row of blanks.
%    score  m x K, the class shares of the leaf reached: its class weights
%           divided by their sum, so each row sums to 1. When the leaf's
%           weights do not sum to a positive value (an empty half of a cut,
%           for one), the shares of the nearest node above it whose weights
%           do; 1/K each when there is none.
%    node   m x 1, the index of the leaf reached (a row of the model's node
%           arrays).
%
%  EXAMPLE
%    X = [0.1; 0.3; 0.6; 0.9];  y = [10; 10; 20; 10];
%    model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, ...
%                       'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%    [label, score, node] = zelkor_predict(model, [0.55; 0.2])
%    % label = [20; 10], score = [0 1; 1 0], node = [4; 2]
%
%  See also zelkor_fit, zelkor_cv, zelkor_loss, zelkor_view, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 2
  error('zelkor:zelkor_predict:nargin', 'zelkor_predict: needs a model and X: label = zelkor_predict(model, X)');
end
X = host_predictors(X, {});
[label, score, node] = toolbox_module('predict', model, X, varargin{:});
if isfield(model, 'LabelType') && strcmp(model.LabelType, 'categorical')
  label = categorical(label, model.ClassNames);
end
end

%!test
%! model = zelkor_fit([0.1; 0.3; 0.6; 0.9], [10; 10; 20; 10], 'MaxCuts', 2, 'Penalty', 1, ...
%!                    'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%! [label, score, node] = zelkor_predict(model, [0.55; 0.2]);
%! assert(label, [20; 10]);
%! assert(score, [0 1; 1 0]);
%! assert(node, [4; 2]);
%!error <X has 2 columns; the model has 1 features> zelkor_predict(zelkor_fit([0.1; 0.9], [0; 1]), [0.5 0.5])
