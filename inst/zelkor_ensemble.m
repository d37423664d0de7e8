function ens = zelkor_ensemble(X, y, varargin)
%ZELKOR_ENSEMBLE  Learn an ensemble of exact dyadic trees on shifted grids.
%
%  ens = zelkor_ensemble(X, y)
%  ens = zelkor_ensemble(X, y, name, value, ...)
%
%  A dyadic tree cuts only at midpoints of its bounds, so where its grid
%  falls bounds its error as much as the data do. An ensemble learns
%  NumTrees trees, each exactly optimal for a grid of its own, shifted at
%  random, and optionally on a bootstrap of the rows; they vote by their
%  averaged class shares. All trees are learned in one call on all the
%  threads; the memory it holds grows with the threads, not the trees
%  (apart from the trees kept). The same call and Seed give the same
%  ensemble, bit for bit, in Octave, MATLAB and Python, whatever the
%  number of threads: every shift and resample is drawn from the
%  toolbox's own generator (xoshiro256**, a stream per tree), never from
%  the host's.
%
%  INPUTS
%    X, y   as in zelkor_fit.
%
%  OPTIONS (name, value; names are not case-sensitive)
%    Every option of zelkor_fit ('MaxCuts', 'MaxDepth', 'Mode', 'Penalty',
%    'LeafCost', 'Weights', 'Bounds', 'ClassNames', 'PredictorNames',
%    'MissingRows', 'MemoryLimit', 'Threads'), for every tree, and:
%    'NumTrees'       The number of trees, 1..100000. Default 100.
%    'Shift'          How each tree's grid is moved:
%                     'doubled' (default): each tree's bounds are the data's
%                        box (or 'Bounds') doubled in width and moved by a
%                        random fraction of its range per feature: feature j
%                        of range [lo, hi] takes [lo - u*r, lo - u*r + 2*r],
%                        r = hi - lo, u uniform in [0, 1) drawn per tree and
%                        feature. The doubled box spends a level, so every
%                        feature the setting cuts gets one cut more
%                        (MaxCuts + 1, at most 16); MaxDepth is kept.
%                     'none': every tree takes the box and the cuts as given.
%    'Bootstrap'      true: each tree learns from n rows drawn with
%                     replacement, and the ensemble reports its out-of-bag
%                     error. Default false.
%    'FeatureScaling' 'bounds' (default): the trees see X as it is.
%                     'rank': each feature is first mapped by the empirical
%                     distribution of its training values (a value's share
%                     of the values below it plus half the share equal to
%                     it; linear between training values, the end shares
%                     beyond them), so midpoints fall at quantiles. The map
%                     is kept in ens.Scaling and applied to new points.
%                     'Bounds' cannot be given with 'rank'.
%    'PenaltyWeight'  The trees' penalty weight, as zelkor_fit takes it;
%                     default zelkor_fit's (0.45 for kinds 2-4, 0.01 for
%                     kind 1): an ensemble averages away the variance of
%                     large trees, and on the bundled data this default
%                     errs no more than the weight zelkor_cv chooses, at no
%                     cost (bench/README.md). Or a route that chooses it:
%                     'cv': zelkor_cv on the unshifted rows (its default
%                     grid of penalty kinds, weights and, unless given,
%                     cuts), its best setting then taken by every tree;
%                     'oob' (needs 'Bootstrap'): of zelkor_cv's default
%                     weights of the penalty kind, the one whose ensemble
%                     errs least out of bag (each weight learns a whole
%                     ensemble, so it costs 20 ensembles).
%    'Seed'           The seed of the shifts, the resamples and the folds of
%                     'cv', an integer 0..2^53. Default 0.
%
%  OUTPUT
%    ens  a struct:
%      ClassNames, PredictorNames, NumFeatures  as in a model
%      NumTrees        the number of trees
%      FeatureScaling  'bounds' or 'rank'
%      Scaling         under 'rank', d x 1 struct array with fields Values
%                      (a feature's distinct training values) and Shares
%                      (their shares); [] under 'bounds'
%      Bounds          2 x d, the box the shifts start from (in the units
%                      the trees see)
%      Shift, Bootstrap, Seed   the options used
%      PenaltyChoice   'default' (zelkor_fit's), 'given', 'cv' or 'oob'
%      Mode, Penalty, PenaltyWeight, LeafCost, MaxCuts, MaxDepth
%                      the trees' setting, before the shift's extra cut
%      RowsDropped     the rows left out for a missing label or value
%      ResubstitutionLoss  the weighted share of the training rows the
%                      ensemble predicts wrongly
%      OOBError        with Bootstrap, the weighted share of the rows, each
%                      predicted by the trees that did not draw it, predicted
%                      wrongly (rows every tree drew left out); NaN without
%      Importance      1 x d, zelkor_importance averaged over the trees
%      Trees           NumTrees x 1 struct array of tree models as
%                      zelkor_fit makes them, each with its own Bounds
%    zelkor_predict(ens, X) averages the trees' class shares (after the
%    scaling) and gives the class of the largest, ties to the first class;
%    its node output is the first tree's leaf. zelkor_view summarises an
%    ensemble, and zelkor_plot draws its averaged score on a 2-D slice.
%
%  EXAMPLE
%    X = [0.1 0.2; 0.3 0.9; 0.6 0.4; 0.9 0.8; 0.2 0.6; 0.8 0.1];
%    y = [0; 0; 1; 1; 0; 1];
%    ens = zelkor_ensemble(X, y, 'NumTrees', 20, 'PenaltyWeight', 0.1, ...
%                          'Penalty', 1, 'Seed', 3);
%    ens.NumTrees                      % 20
%    zelkor_predict(ens, [0.15 0.5; 0.85 0.5])   % [0; 1]
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, zelkor_view, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 2
  error('zelkor:zelkor_ensemble:nargin', ...
        'zelkor_ensemble: needs X and y: ens = zelkor_ensemble(X, y, name, value, ...)');
end
if nargout > 1
  error('zelkor:zelkor_ensemble:nargout', 'zelkor_ensemble: returns one result, the ensemble');
end
[X, options] = host_predictors(X, varargin);
ens = toolbox_module('ensemble', X, host_labels(y), options{:});
if isa(y, 'categorical')
  ens.LabelType = 'categorical';  % read as texts; zelkor_predict gives categorical labels back
end
end

%!test
%! X = [0.1 0.2; 0.3 0.9; 0.6 0.4; 0.9 0.8; 0.2 0.6; 0.8 0.1];
%! y = [0; 0; 1; 1; 0; 1];
%! ens = zelkor_ensemble(X, y, 'NumTrees', 20, 'PenaltyWeight', 0.1, 'Penalty', 1, 'Seed', 3);
%! assert(ens.NumTrees, 20);
%! assert(numel(ens.Trees), 20);
%! assert(zelkor_predict(ens, [0.15 0.5; 0.85 0.5]), [0; 1]);
%!error <NumTrees must be> zelkor_ensemble([0.1; 0.9], [0; 1], 'NumTrees', 0)
%!error <it needs Bootstrap true> zelkor_ensemble([0.1; 0.9], [0; 1], 'PenaltyWeight', 'oob')
