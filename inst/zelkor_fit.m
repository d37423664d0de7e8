function model = zelkor_fit(X, y, varargin)
%ZELKOR_FIT  Learn an exactly optimal dyadic decision tree from labelled data.
%
%  model = zelkor_fit(X, y)
%  model = zelkor_fit(X, y, name, value, ...)
%
%  Maps the box given by 'Bounds' onto the unit cube and learns the decision
%  tree over dyadic cells (each cut halves a cell at its midpoint along one
%  feature) whose summed leaf cost is least among all trees that cut feature
%  j at most MaxCuts(j) times on any path, and (with 'MaxDepth') make at
%  most MaxDepth cuts on any path in all. The tree is exactly optimal, and
%  without a depth budget the same that zelkor_core learns for the same
%  settings. The model is a
%  plain struct: keep it with save, classify with zelkor_predict, show it
%  with zelkor_view and zelkor_plot.
%
%  INPUTS
%    X   n x d real matrix, one row per observation. NaN is an error naming
%        its row and column, unless 'MissingRows' is 'drop'. An infinity is
%        a value past the bounds: it goes to the nearest face, as in
%        zelkor_predict, and the default bounds leave it out.
%    y   n labels: a numeric or logical vector (of any class), a char matrix
%        with one label per row, a cell array of strings, or (in MATLAB) a
%        string or categorical array, whose predictions come back
%        categorical (model.LabelType records it). The distinct
%        labels, sorted (or as 'ClassNames' lists them), are the classes
%        0..K-1; class k is model.ClassNames(k + 1). A row whose label is
%        missing (NaN, '' or a blank row) is left out.
%
%  OPTIONS (name, value; names are not case-sensitive)
%    'MaxCuts'        The most cuts along each feature on any path: a scalar
%                     for every feature or 1 x d values, integers 0..16 (0
%                     leaves a feature out). Default: see THE DEFAULT CUTS.
%    'MaxDepth'       The depth budget: the most cuts on any path, in total
%                     over all features, a whole number from 0 (0: a single
%                     leaf), or Inf for no budget. The tree is the optimal
%                     one among those within both MaxCuts and MaxDepth; a
%                     budget of sum(MaxCuts) or more binds nothing and
%                     learns the tree of no budget, bit for bit. Learning
%                     under a budget visits each point once for every
%                     resolution vector of at most MaxDepth cuts (about
%                     C(d + MaxDepth, MaxDepth) of them), instead of all
%                     prod(MaxCuts + 1): wide data become affordable.
%                     Default: see THE DEFAULT CUTS. Given without
%                     MaxCuts, every feature takes the default's few cuts
%                     (below) under it.
%    'Mode'           The leaf cost, default 1:
%                     1  misclassified weight, one penalty over all points;
%                     2  misclassified weight, one penalty per class;
%                     3  two classes only: the first class is predicted
%                        where its weight is at least the leaf's volume (a
%                        density level set); its points are penalised.
%    'Penalty'        The penalty kind, default 2 (k points of a leaf out of
%                     N, as in zelkor_core):
%                     1  constant: every leaf costs LeafCost, and an empty
%                        half of a cut costs the penalty weight;
%                     2  weight * sqrt(k) / N;
%                     3  weight * E|k - 2B| / N, B binomial(k, 1/2);
%                     4  (Mode 3 only) weight * sqrt((k/N + volume) / N).
%    'PenaltyWeight'  The penalty weight: a scalar, or one value per class
%                     (Mode 2 uses one per class; Modes 1 and 3 the first).
%                     Non-negative. Default 0.45 for kinds 2-4, 0.01 for
%                     kind 1 (which takes a scalar only).
%    'LeafCost'       The constant cost added to every leaf. Default 0; for
%                     kind 1 the penalty weight.
%    'Weights'        n example weights, real and finite, as zelkor_core takes
%                     them (their magnitudes must have a finite sum).
%                     Default 1/n each.
%    'Bounds'         2 x d: row 1 the lower, row 2 the upper end of each
%                     feature's range, mapped onto [0, 1] exactly as
%                     (x - lo) ./ (hi - lo); a feature with hi == lo maps to
%                     0, and points outside the bounds go to the nearest
%                     face. Default: each feature's min and max over X.
%    'ClassNames'     The classes, in their order: numbers for numeric or
%                     logical y, a cell array of strings or a char matrix
%                     for texts. It may list classes no row has; every
%                     label of y must be one of them. Default: the sorted
%                     distinct labels of y.
%    'PredictorNames' d names of the features, a cell array of strings, kept
%                     in the model for zelkor_view and zelkor_plot.
%                     Default: x1, ..., xd.
%    'MissingRows'    'error' (default): NaN in X is an error; 'drop': rows
%                     with NaN are left out, as rows without a label are.
%    'MemoryLimit'    The most memory learning may hold: bytes, or a text
%                     such as '512M' or '2G'. A learning that would need
%                     more ends with an out-of-memory error instead of
%                     taking the machine. Default: ZELKOR_MEMORY_LIMIT when
%                     set, else the memory available when the call starts,
%                     less a margin.
%    'Threads'        The threads learning shares its work out to; the tree
%                     is the same for every number. Default: ZELKOR_THREADS
%                     when set, else every core of the machine.
%
%  THE DEFAULT CUTS
%    Without MaxCuts and MaxDepth, every feature j with k_j distinct finite
%    values gets c_j = min(4, ceil(log2(k_j))) cuts (0 for a constant
%    feature).
%    - At most 4 features with cuts: the full programme of zelkor_cv's
%      narrow grid. With P = min(1024, max(64, floor(1e7 / n))), of its
%      choices (the top q features by their ratio of between- to
%      within-class variance, m cuts each, (m + 1)^q <= P), the one on
%      the most features, which is all of them (up to n = 9765: 8 cuts
%      each on one to three features, 4 each on four). No budget.
%    - More: MaxCuts c on every feature, and MaxDepth Inf when learning
%      them in full visits at most 2e9 points (n * prod(c + 1): a point
%      once per resolution vector) and prod(c + 1) <= 2^23 (256 MiB at 32
%      bytes a resolution vector), else the deepest budget (at least 1)
%      whose learning visits at most 2e9 points (a point once per
%      resolution vector of at most MaxDepth cuts) and holds at most 256
%      MiB on one thread. No feature is chosen outside the
%      optimisation, and the time of a default fit is bounded on data of
%      any width (about 10 s on one thread at most, a second or two on 8).
%    model.MaxCuts and model.MaxDepth say what was used; on 30 features
%    of 500 points the default is MaxDepth 5, on 64 of 1,600 MaxDepth 4.
%
%  CHOOSING THE SETTINGS
%    A larger PenaltyWeight gives fewer leaves. The defaults suit a few
%    thousand points of a few features; on the data of zelkor_demo they
%    give a tree of about 100 leaves and a test error within a point of
%    the best weight. To choose, learn with a few weights spaced by factors
%    of 2 (say 0.1 to 2) and kinds 2 and 3, and keep the one with the least
%    error on held-out data. Larger MaxCuts allow finer cells; learning
%    time grows with n and with prod(MaxCuts + 1), so with many features
%    give MaxCuts yourself (0 for the features to leave out), or a
%    depth budget MaxDepth, whose learning grows with about
%    C(d + MaxDepth, MaxDepth) resolution vectors instead. Bounds matter
%    because cuts fall at dyadic fractions of them: fix them (for example
%    to the features' natural ranges) when models of different data must
%    share their cells.
%
%  OUTPUT
%    model  a struct, one row per node in pre-order (a node, then its lower
%           subtree, then its upper subtree; the root is node 1):
%      ClassNames     K x 1 of y's own class (numeric or logical y), K x 1 cell of
%                     strings (cell y) or a char matrix of K rows (char y)
%      PredictorNames 1 x d cell, the features' names
%      NumFeatures    d
%      Bounds         2 x d, the bounds used
%      MaxCuts        1 x d, Mode, Penalty: the settings used
%      MaxDepth       the depth budget used, Inf for none (a model made
%                     before the field existed has none)
%      PenaltyWeight  1 x K, the weight of each class's penalty term
%      LeafCost       the constant cost of a leaf
%      RowsDropped    the rows left out for a missing label or value
%      ResubstitutionLoss  the weighted share of the training rows that the
%                     tree predicts wrongly
%      NumLeaves      the number of leaves
%      Depth          the most cuts on one path; 0 for a single leaf
%      CutFeature     N x 1, the feature cut at the node, 0 for a leaf
%      Children       N x 2, [lower upper] node indices; lower is the half of
%                     smaller values of the cut feature; 0 0 for a leaf
%      CellLower      N x d, the lower corner of the node's cell, and
%      CellUpper      N x d, its upper corner, in the units of X. A cell
%                     holds lower <= x < upper along each feature, and x
%                     equal to the upper bound at the box's upper face.
%      Label          N x 1, the node's class 0..K-1, or -1 where the node
%                     has no class of its own (a cell without weight): a
%                     point then takes the class of the nearest node above
%      ClassCounts    N x K, the training points of each class in the cell
%      ClassWeights   N x K, their summed weights
%      Cost           N x 1, the cost of the node's subtree (its leaf cost
%                     when it is a leaf)
%
%  EXAMPLE
%    X = [0.1; 0.3; 0.6; 0.9];  y = {'no'; 'no'; 'yes'; 'no'};
%    model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, ...
%                       'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%    model.NumLeaves                  % 3: [0, 0.5), [0.5, 0.75), [0.75, 1]
%    zelkor_predict(model, [0.55; 0.8])     % {'yes'; 'no'}
%
%  See also zelkor_predict, zelkor_cv, zelkor_loss, zelkor_view, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 2
  error('zelkor:zelkor_fit:nargin', 'zelkor_fit: needs X and y: model = zelkor_fit(X, y, name, value, ...)');
end
if nargout > 1
  error('zelkor:zelkor_fit:nargout', 'zelkor_fit: returns one result, the model');
end
[X, options] = host_predictors(X, varargin);
model = toolbox_module('fit', X, host_labels(y), options{:});
if isa(y, 'categorical')
  model.LabelType = 'categorical';  % read as texts; zelkor_predict gives categorical labels back
end
end

%!test
%! model = zelkor_fit([0.1; 0.3; 0.6; 0.9], {'no'; 'no'; 'yes'; 'no'}, 'MaxCuts', 2, 'Penalty', 1, ...
%!                    'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%! assert(model.NumLeaves, 3);
%! assert(model.CellLower(model.CutFeature == 0)', [0 0.5 0.75]);
%! assert(model.ClassNames, {'no'; 'yes'});
%! assert(zelkor_predict(model, [0.55; 0.8]), {'yes'; 'no'});
%!test
%! % The help's example under a budget of one cut: no single cut pays.
%! model = zelkor_fit([0.1; 0.3; 0.6; 0.9], {'no'; 'no'; 'yes'; 'no'}, 'MaxCuts', 2, 'MaxDepth', 1, ...
%!                    'Penalty', 1, 'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%! assert([model.MaxDepth, model.NumLeaves], [1 1]);
%!error <MaxDepth must be a whole number> zelkor_fit([0.1; 0.9], [0; 1], 'MaxDepth', -1)
%!error <unknown option 'MaxCut'> zelkor_fit([0.1; 0.9], [0; 1], 'MaxCut', 2)
%!error <Mode 3 needs exactly two classes> zelkor_fit([0.1; 0.5; 0.9], [0; 1; 2], 'Mode', 3)
