function varargout = zelkor_mex(varargin)
%ZELKOR_MEX  The toolbox's compiled entry point (internal: call zelkor_fit).
%
%  tree = zelkor_mex('fit', X, y, K, w, max_cuts, mode, penalty, pen_wt, leaf_cost)
%  [class, leaf] = zelkor_mex('predict', tree, X)
%  folds = zelkor_mex('folds', y, K, k, seed)
%  [fold_error, leaves] = zelkor_mex('cv', X, y, K, w, folds, mode, penalty, pen_wt, max_cuts, leaf_cost, threads, verbose)
%
%  The toolbox functions call this module with data already in the unit
%  cube and classes already coded; use zelkor_fit and zelkor_predict.
%
%  'fit'      X is d x n in [0, 1] (points as columns), y 1 x n classes
%             0..K-1, w 1 x n weights, max_cuts 1 x d, mode 1..3, penalty
%             1..4, pen_wt 1 x K, leaf_cost a scalar. It learns what
%             zelkor_core(X, y, T, max_cuts, mode, 'penalty', penalty,
%             'pen_wt', pen_wt, 'cst_pen', leaf_cost, 'costs', w) learns, and
%             returns it as a struct, one row per node in pre-order:
%             CutFeature, Children, CellLower, CellUpper (in the unit cube),
%             Label (-1 for none), ClassCounts, ClassWeights, Cost, and the
%             scalars NumLeaves and Depth.
%  'predict'  tree is such a struct (every field is checked first; cells in
%             any units), X is d x m (clamped to [0, 1]; NaN refused). class
%             is 1 x m, 0-based, -1 where no node on the path has a label;
%             leaf is 1 x m, the node reached.
%  'folds'    y is 1 x n classes 0..K-1, k the number of folds (2..n), seed
%             an integer 0..2^53. folds is 1 x n, each example's fold
%             1..k: each class's examples shuffled by splitmix64 from seed
%             and dealt to the folds in turn, the deal going on from one
%             class to the next.
%  'cv'       X, y, K as for 'fit'; w 1 x n weights or [] (1/n_train each
%             in learning, 1 each when measuring); folds 1 x n, 1..F; then
%             one row per setting: mode, penalty and leaf_cost G x 1,
%             pen_wt G x K, max_cuts G x d; threads (0: every core) and
%             verbose (0 or 1: a progress line about every 10 s). Every
%             (setting, fold) learning is the 'fit' of the fold's training
%             part, run on a pool of threads; fold_error is G x F, the
%             weighted share of the fold's held-out examples predicted
%             wrongly, and leaves G x F the trees' leaves.
%
%  Errors carry the identifiers zelkor:zelkor_mex:badArgument,
%  zelkor:zelkor_mex:badTree, zelkor:zelkor_mex:learning,
%  zelkor:zelkor_mex:outOfMemory and zelkor:zelkor_mex:internal.
%
%  EXAMPLE
%    tree = zelkor_mex('fit', [0.2 0.7], [0 1], 2, [0.5 0.5], 1, 1, 1, [0 0], 0);
%    [class, leaf] = zelkor_mex('predict', tree, [0.1 0.9])   % [0 1], [2 3]
%
%  See also zelkor_fit, zelkor_predict, build_zelkor_core.

% SPDX-License-Identifier: GPL-3.0-or-later
% Only reached when the compiled module is not on the path ahead of this file.
error('zelkor:zelkor_mex:missing', 'zelkor_mex: the compiled module is missing; run build_zelkor_core');
end

%!test
%! tree = zelkor_mex('fit', [0.2 0.7], [0 1], 2, [0.5 0.5], 1, 1, 1, [0 0], 0);
%! [class, leaf] = zelkor_mex('predict', tree, [0.1 0.9]);
%! assert([class; leaf], [0 1; 2 3]);
%!error <unknown command 'learn'> zelkor_mex('learn')
