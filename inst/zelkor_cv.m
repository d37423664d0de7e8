function cv = zelkor_cv(X, y, varargin)
%ZELKOR_CV  Choose a tree's settings by k-fold cross-validation over a grid.
%
%  cv = zelkor_cv(X, y)
%  cv = zelkor_cv(X, y, name, value, ...)
%  zelkor_cv(...)
%
%  Learns a tree for every setting of a grid (modes x penalty kinds x
%  MaxCuts choices x MaxDepth choices x penalty weights) on every fold's training part,
%  measures it on the fold's held-out part, and refits the best setting on
%  all the data. All learnings run in one call into the compiled module, on
%  all the machine's cores. Each learning is the one zelkor_fit would make
%  on that training part with the same settings, the bounds of all the
%  data and the same classes. With no output, prints a short table, best
%  setting first.
%
%  INPUTS
%    X   n x d real matrix, one row per observation, no NaN or Inf.
%    y   n labels, as for zelkor_fit.
%
%  OPTIONS (name, value; names are not case-sensitive)
%    Data options, as for zelkor_fit:
%    'Bounds'         2 x d, the box mapped onto the unit cube. Default:
%                     each feature's min and max over all of X. The same
%                     bounds serve every fold, so every fold's trees cut at
%                     the same places.
%    'Weights'        n example weights, non-negative, finite, not all 0,
%                     with a finite sum.
%                     A training part is learned with its examples' weights
%                     as given; the error counts each held-out example with
%                     its weight. Default: 1/n_train each in learning, and
%                     every held-out example counts the same.
%    'ClassNames', 'PredictorNames', 'MissingRows'  As for zelkor_fit:
%                     rows without a label, and with 'MissingRows' 'drop'
%                     rows with NaN in X, are left out of every fold (their
%                     Folds entry is NaN).
%    'LeafCost'       The constant cost of a leaf, for every setting.
%                     Default as zelkor_fit's: the penalty weight for kind
%                     1, 0 for the others.
%    Grid options, each a list; the grid is every combination:
%    'Mode'           modes 1..3 (see zelkor_fit). Default 1.
%    'Penalty'        penalty kinds 1..4. Default [2 3]. Kind 4 is only
%                     combined with Mode 3; other pairs with it are left out.
%    'PenaltyWeight'  non-negative weights: a vector holds one weight per
%                     choice, for every class; a matrix of K columns and
%                     several rows holds one choice per row, a weight per
%                     class. Default: 20 weights per kind (below).
%    'MaxCuts'        cut limits: a vector of integers 0..16 holds one
%                     choice per entry, for every feature; a matrix of d > 1
%                     columns holds one choice per row, a limit per feature
%                     (so a single 1 x d row is one choice, as for
%                     zelkor_fit; give a column to list scalars when d is
%                     the list's length). Default: below.
%    'MaxDepth'       depth budgets, the most cuts on any path over all
%                     features (see zelkor_fit): a vector of whole numbers
%                     from 0, and Inf for no budget, one choice per entry.
%                     Default: Inf when MaxCuts is given; without either,
%                     below. Given without MaxCuts, every feature takes the
%                     default's few cuts under each budget.
%    Folds:
%    'KFold'          the number of folds, at least 2, default 10. Folds
%                     are stratified: each class's examples are spread over
%                     the folds as evenly as they can be, so a class needs
%                     at least KFold examples (else an error
%                     zelkor:zelkor_cv:KFold: choose a smaller KFold, or
%                     give 'Folds').
%    'Seed'           an integer 0..2^53, default 0. The folds come from
%                     the module's own generator (splitmix64), never from
%                     the host's random state: the same data and Seed give
%                     the same folds, and the same result, in every host.
%    'Folds'          n fold indices 1..F (F >= 2, every fold used), or a
%                     cvpartition (each row in the fold of its test set): the
%                     user's own folds, in place of KFold and Seed. A
%                     training part without some class still learns with
%                     all K classes of y.
%    Selection and running:
%    'Rule'           'min' (default): the setting of lowest mean error;
%                     ties go to the fewer leaves on average, then the
%                     earlier setting. '1se': among the settings whose mean
%                     error is at most the min rule's error plus its
%                     standard error, the one of fewest leaves on average;
%                     ties go to the lower error, then the earlier setting.
%    'Threads'        the number of threads, 1..1024. Default: ZELKOR_THREADS
%                     when set, else every core of the machine.
%                     Results are the same for every number.
%    'Verbose'        true (default) prints a progress line about every ten
%                     seconds of a long grid; false prints nothing.
%    'MemoryLimit'    As in zelkor_fit: the most memory the learnings may
%                     hold, shared evenly by those running at once.
%
%  THE DEFAULT GRID
%    With N the training points of a fold, m the points outside the
%    heaviest class (by weight) and W their total weight (1 without
%    'Weights'), the weights of kind 2 run from W/sqrt(N), where a cut
%    that corrects one training point is worth its penalty in every cell
%    (a near-full tree), to
%    W m / (sqrt(m) + sqrt(N - m) - sqrt(N)), where no tree, even one that
%    set all m points apart in a single leaf, beats one leaf. Kinds 3 and
%    4 take that range times sqrt(pi/2) (kind 3's term is about
%    sqrt(2k/pi) where kind 2's is sqrt(k)), kind 1 the range W/(2N) to
%    W m / N. Each kind gets 20 weights spaced evenly in log over its
%    range, rounded to 3 significant digits. Modes 2 and 3 take the same
%    ranges. MaxCuts and MaxDepth follow zelkor_fit's rule of the default
%    cuts (help zelkor_fit, THE DEFAULT CUTS): every feature j of k_j
%    distinct values gets c_j = min(4, ceil(log2(k_j))) cuts.
%    - More than 4 features with cuts: MaxCuts c on every feature, one
%      choice, and MaxDepth the three budgets D - 2, D - 1 and D (down to
%      1), D the deepest budget of zelkor_fit's default on all the data
%      (Inf alone when zelkor_fit's default has none). No feature is
%      chosen outside the optimisation, and each learning's time is
%      bounded as a default fit's is.
%    - At most 4: no budget, and with P = min(1024, max(64, floor(1e7 /
%      n))) MaxCuts choices from a ranking of the features by their ratio
%      of between- to within-class variance (ties by position): the top q
%      features m cuts each and the others 0, for q = 2 and 4 (at most
%      d), m the largest value up to 8 with (m + 1)^q <= P (at least 1);
%      when that leaves one choice (d <= 2), the second has half as many
%      cuts. The ranking then only weighs finer cuts on the best two
%      features against all of them.
%    The choices look at all the data, so the inner error is slightly
%    optimistic; measure the chosen tree on data zelkor_cv did not see.
%
%  OUTPUT
%    cv  a struct:
%      Grid        G x 1 struct array of the settings, with the fields
%                  Mode, Penalty, PenaltyWeight, MaxCuts (1 x d) and
%                  MaxDepth (Inf for no budget), in the order Mode,
%                  Penalty, MaxCuts, MaxDepth, PenaltyWeight (the last
%                  varying fastest)
%      Error       G x 1, the mean over folds of the weighted share of the
%                  held-out examples predicted wrongly
%      ErrorSE     G x 1, its standard error: std over folds / sqrt(F)
%      FoldError   G x F, each setting's error on each fold
%      NumLeaves   G x 1, the mean number of leaves over folds
%      Folds       n x 1, the fold of each example
%      Rule        'min' or '1se'
%      BestIndex   the best setting's index in Grid
%      Best        Grid(BestIndex)
%      Model       zelkor_fit(X, y, ...) with the Best settings and the
%                  data options, on all the data
%
%  EXAMPLE
%    X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%    y = X(:, 1) + 0.3 * X(:, 2) > 0.6;
%    cv = zelkor_cv(X, y, 'KFold', 4, 'MaxCuts', 3, 'Penalty', 2, ...
%                   'PenaltyWeight', [0.05 0.5 5], 'Verbose', false);
%    cv.Best.PenaltyWeight        % 0.5: the least error of the three
%    zelkor_predict(cv.Model, [0.9 0.5])   % true (y is logical)
%
%  See also zelkor_fit, zelkor_predict, zelkor_loss, zelkor_view, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 2
  error('zelkor:zelkor_cv:nargin', 'zelkor_cv: needs X and y: cv = zelkor_cv(X, y, name, value, ...)');
end
if nargout > 1
  error('zelkor:zelkor_cv:nargout', 'zelkor_cv: returns one result');
end
[X, options] = host_predictors(X, host_folds(varargin));
result = toolbox_module('cv', X, host_labels(y), options{:});
if isa(y, 'categorical')
  result.Model.LabelType = 'categorical';  % as zelkor_fit keeps it
end
if nargout == 0
  print_table(result);
else
  cv = result;
end
end

function print_table(cv)
[~, order] = sortrows([cv.Error, cv.NumLeaves, (1:numel(cv.Error))']);
order = [cv.BestIndex; order(order ~= cv.BestIndex)];
shown = order(1:min(10, numel(order)));
fprintf('zelkor_cv: %d settings x %d folds, rule ''%s''; best first:\n', numel(cv.Grid), ...
        size(cv.FoldError, 2), cv.Rule);
fprintf('  %5s %4s %7s %14s %-16s %9s %8s %8s %7s\n', 'index', 'mode', 'penalty', 'weight', 'max cuts', ...
        'max depth', 'error', 'SE', 'leaves');
for g = shown'
  s = cv.Grid(g);
  fprintf('  %5d %4d %7d %14s %-16s %9g %8.4f %8.4f %7.1f\n', g, s.Mode, s.Penalty, ...
          mat2str(s.PenaltyWeight, 4), mat2str(s.MaxCuts), s.MaxDepth, cv.Error(g), cv.ErrorSE(g), cv.NumLeaves(g));
end
fprintf('  the model (refit on all the data): %d leaves\n', cv.Model.NumLeaves);
end

%!test
%! X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%! y = X(:, 1) + 0.3 * X(:, 2) > 0.6;
%! cv = zelkor_cv(X, y, 'KFold', 4, 'MaxCuts', 3, 'Penalty', 2, 'PenaltyWeight', [0.05 0.5 5], 'Verbose', false);
%! assert(cv.Best.PenaltyWeight, 0.5);
%! assert(zelkor_predict(cv.Model, [0.9 0.5]), true);
%! assert(size(cv.FoldError), [3 4]);
%!test
%! % MaxDepth choices follow MaxCuts in the grid's order, the weights fastest.
%! X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%! y = X(:, 1) + 0.3 * X(:, 2) > 0.6;
%! cv = zelkor_cv(X, y, 'KFold', 4, 'MaxCuts', [1; 3], 'MaxDepth', [1 Inf], 'Penalty', 2, ...
%!                'PenaltyWeight', [0.05 0.5], 'Verbose', false);
%! assert([cv.Grid.MaxDepth], [1 1 Inf Inf 1 1 Inf Inf]);
%! assert(cv.Model.MaxDepth, cv.Best.MaxDepth);
%!error <unknown option 'Fold'> zelkor_cv([0.1; 0.9], [0; 1], 'Fold', 2)
%!error <KFold is 2, but class 0> zelkor_cv([0.1; 0.5; 0.9], [0; 1; 1], 'KFold', 2)
