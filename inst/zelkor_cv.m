function cv = zelkor_cv(X, y, varargin)
%ZELKOR_CV  Choose a tree's settings by k-fold cross-validation over a grid.
%
%  cv = zelkor_cv(X, y)
%  cv = zelkor_cv(X, y, name, value, ...)
%  zelkor_cv(...)
%
%  Learns a tree for every setting of a grid (penalty kinds x penalty
%  weights x MaxCuts choices x modes) on every fold's training part,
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
%    'Weights'        n example weights, non-negative, finite, not all 0.
%                     A training part is learned with its examples' weights
%                     as given; the error counts each held-out example with
%                     its weight. Default: 1/n_train each in learning, and
%                     every held-out example counts the same.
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
%                     the list's length). Default: 2 or 3 choices (below).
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
%    'Folds'          n fold indices 1..F (F >= 2, every fold used): the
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
%    'Threads'        the number of threads, default the machine's cores.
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
%    ranges. MaxCuts: with a budget P = min(1024, max(64, floor(1e7 / n)))
%    resolution vectors, the features ranked by their ratio of between-
%    to within-class variance (ties by position), the choices give the
%    top q features m cuts each and the others 0, for q = 2, 4 and 8 (at
%    most d), m the largest value up to 8 with (m + 1)^q <= P (at least 1);
%    when that leaves one choice (d <= 2), the second has half as many cuts.
%    The ranking looks at all the data, so the inner error is slightly
%    optimistic; measure the chosen tree on data zelkor_cv did not see.
%
%  OUTPUT
%    cv  a struct:
%      Grid        G x 1 struct array of the settings, with the fields
%                  Mode, Penalty, PenaltyWeight and MaxCuts (1 x d), in
%                  the order Mode, Penalty, MaxCuts, PenaltyWeight (the
%                  last varying fastest)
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
%    zelkor_predict(cv.Model, [0.9 0.5])   % 1
%
%  See also zelkor_fit, zelkor_predict, zelkor_view.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 2
  error('zelkor:zelkor_cv:nargin', 'zelkor_cv: needs X and y: cv = zelkor_cv(X, y, name, value, ...)');
end
if nargout > 1
  error('zelkor:zelkor_cv:nargout', 'zelkor_cv: returns one result');
end
if ~(isnumeric(X) || islogical(X)) || ~isreal(X) || ndims(X) ~= 2 || isempty(X) || issparse(X)
  error('zelkor:zelkor_cv:X', 'zelkor_cv: X must be a real n x d matrix with at least one row and column');
end
X = double(X);
if ~all(isfinite(X(:)))
  error('zelkor:zelkor_cv:X', 'zelkor_cv: X must not hold NaN or Inf');
end
[n, d] = size(X);
[names, classes, K] = encode_labels(y, n, 'zelkor_cv');
given = read_names(varargin);

o = data_options(given, X, K);
[folds, F] = fold_options(given, classes, K, n);
o.Rule = rule_option(given);
o.Threads = 0;  % the module's default: every core
if isfield(given, 'Threads')
  o.Threads = integer_option('zelkor_cv', given, 'Threads', 0, 1, 4096);
end
o.Verbose = logical_option(given, 'Verbose', true);
grid = make_grid(given, o, X, classes, K, F);

G = numel(grid);
modes = zeros(G, 1);
kinds = zeros(G, 1);
weights = zeros(G, K);
cuts = zeros(G, d);
costs = zeros(G, 1);
for g = 1:G
  modes(g) = grid(g).Mode;
  kinds(g) = grid(g).Penalty;
  weights(g, :) = grid(g).PenaltyWeight .* ones(1, K);
  cuts(g, :) = grid(g).MaxCuts;
  costs(g) = leaf_cost(o, grid(g));
end
U = scale_features(X, o.Bounds);
restore = memory_limit_for_call('zelkor_cv', given); %#ok<NASGU> puts ZELKOR_MEMORY_LIMIT back
[fold_error, leaves] = zelkor_mex('cv', U', classes, K, o.LearningWeights, folds, modes, kinds, weights, cuts, ...
                                  costs, o.Threads, double(o.Verbose));

result = struct();
result.Grid = grid;
result.Error = mean(fold_error, 2);
result.ErrorSE = std(fold_error, 0, 2) / sqrt(F);
result.FoldError = fold_error;
result.NumLeaves = mean(leaves, 2);
result.Folds = folds(:);
result.Rule = o.Rule;
result.BestIndex = best_index(result.Error, result.ErrorSE, result.NumLeaves, o.Rule);
result.Best = grid(result.BestIndex);
result.Model = refit(X, y, o, result.Best);
if nargout == 0
  print_table(result, names);
else
  cv = result;
end
end

function given = read_names(args)
known = {'MaxCuts', 'Mode', 'Penalty', 'PenaltyWeight', 'LeafCost', 'Weights', 'Bounds', 'KFold', 'Seed', ...
         'Folds', 'Rule', 'Threads', 'Verbose', 'MemoryLimit'};
given = struct();
if mod(numel(args), 2) ~= 0
  error('zelkor:zelkor_cv:options', 'zelkor_cv: options come in name, value pairs');
end
for k = 1:2:numel(args)
  name = args{k};
  if ~ischar(name) || size(name, 1) ~= 1
    error('zelkor:zelkor_cv:options', 'zelkor_cv: input %d must be an option name', k + 2);
  end
  match = find(strcmpi(name, known));
  if isempty(match)
    error('zelkor:zelkor_cv:unknownOption', 'zelkor_cv: unknown option ''%s''; the options are %s', ...
          name, sprintf('''%s'' ', known{:}));
  end
  given.(known{match}) = args{k + 1};
end
end

function o = data_options(given, X, K)
[n, d] = size(X);
if isfield(given, 'Bounds')
  o.Bounds = real_option('zelkor_cv', given, 'Bounds', []);
  if ~isequal(size(o.Bounds), [2 d]) || any(o.Bounds(1, :) > o.Bounds(2, :))
    error('zelkor:zelkor_cv:Bounds', 'zelkor_cv: Bounds must be 2 x %d, lower ends in row 1, upper ends in row 2', d);
  end
else
  o.Bounds = [min(X, [], 1); max(X, [], 1)];
end
o.HasWeights = isfield(given, 'Weights');
if o.HasWeights
  w = real_option('zelkor_cv', given, 'Weights', []);
  if ~isvector(w) || numel(w) ~= n || any(w(:) < 0) || ~any(w(:) > 0)
    error('zelkor:zelkor_cv:Weights', ...
          'zelkor_cv: Weights must hold %d non-negative values, one per row of X, not all 0', n);
  end
  o.Weights = reshape(w, 1, []);
  o.LearningWeights = o.Weights;
else
  o.Weights = ones(1, n);
  o.LearningWeights = [];
end
o.HasLeafCost = isfield(given, 'LeafCost');
if o.HasLeafCost
  o.LeafCost = real_option('zelkor_cv', given, 'LeafCost', 0);
  if numel(o.LeafCost) ~= 1 || o.LeafCost < 0
    error('zelkor:zelkor_cv:LeafCost', 'zelkor_cv: LeafCost must be a non-negative scalar');
  end
end
o.K = K;
end

function [folds, F] = fold_options(given, classes, K, n)
if isfield(given, 'Folds')
  if isfield(given, 'KFold') || isfield(given, 'Seed')
    error('zelkor:zelkor_cv:Folds', 'zelkor_cv: give either Folds or KFold and Seed, not both');
  end
  folds = real_option('zelkor_cv', given, 'Folds', []);
  if ~isvector(folds) || numel(folds) ~= n || any(folds(:) < 1 | folds(:) ~= round(folds(:)))
    error('zelkor:zelkor_cv:Folds', 'zelkor_cv: Folds must hold %d positive integers, one per row of X', n);
  end
  folds = reshape(folds, 1, []);
  F = max(folds);
  if F < 2 || numel(unique(folds)) ~= F
    error('zelkor:zelkor_cv:Folds', 'zelkor_cv: Folds must use every fold 1..F, F at least 2 (here F = %d)', F);
  end
  return;
end
F = integer_option('zelkor_cv', given, 'KFold', 10, 2, n);
seed = integer_option('zelkor_cv', given, 'Seed', 0, 0, 2 ^ 53);
sizes = accumarray(classes(:) + 1, 1, [K 1]);
[smallest, c] = min(sizes);
if smallest < F
  error('zelkor:zelkor_cv:KFold', ['zelkor_cv: KFold is %d, but class %d of y (0-based, in sorted order) ' ...
        'has only %d examples; stratified folds need at least KFold of each class: ' ...
        'choose a smaller KFold or give Folds'], F, c - 1, smallest);
end
folds = zelkor_mex('folds', classes, K, F, seed);
end

function rule = rule_option(given)
rule = 'min';
if isfield(given, 'Rule')
  rule = given.Rule;
  if ~ischar(rule) || ~any(strcmpi(rule, {'min', '1se'}))
    error('zelkor:zelkor_cv:Rule', 'zelkor_cv: Rule must be ''min'' or ''1se''');
  end
  rule = lower(rule);
end
end

function grid = make_grid(given, o, X, classes, K, F)
[n, d] = size(X);
modes = list_option(given, 'Mode', 1, 1, 3);
if any(modes == 3) && K ~= 2
  error('zelkor:zelkor_cv:Mode', 'zelkor_cv: Mode 3 needs exactly two classes; y has %d', K);
end
kinds = list_option(given, 'Penalty', [2 3], 1, 4);
cut_choices = max_cuts_option(given, X, classes, K);
if isfield(given, 'PenaltyWeight')
  w = real_option('zelkor_cv', given, 'PenaltyWeight', []);
  if any(w(:) < 0) || ndims(w) ~= 2 || (~isvector(w) && size(w, 2) ~= K)
    error('zelkor:zelkor_cv:PenaltyWeight', ['zelkor_cv: PenaltyWeight must be a vector of non-negative ' ...
          'weights, or a matrix of %d columns (one row per choice, a weight per class)'], K);
  end
  if isvector(w)
    w = w(:);
  end
  if size(w, 2) > 1 && any(kinds == 1)
    error('zelkor:zelkor_cv:PenaltyWeight', 'zelkor_cv: Penalty 1 takes scalar weights only');
  end
end
grid = struct('Mode', {}, 'Penalty', {}, 'PenaltyWeight', {}, 'MaxCuts', {});
for mode = modes
  for kind = kinds
    if kind == 4 && mode ~= 3
      continue;
    end
    if ~isfield(given, 'PenaltyWeight')
      w = default_weights(kind, o, classes, K, F);
    end
    for c = 1:size(cut_choices, 1)
      for r = 1:size(w, 1)
        grid(end + 1, 1) = struct('Mode', mode, 'Penalty', kind, 'PenaltyWeight', w(r, :), ...
                                  'MaxCuts', cut_choices(c, :)); %#ok<AGROW>
      end
    end
  end
end
if isempty(grid)
  error('zelkor:zelkor_cv:Penalty', 'zelkor_cv: the grid is empty: Penalty 4 needs Mode 3');
end
end

function values = list_option(given, name, default, lowest, highest)
values = real_option('zelkor_cv', given, name, default);
if ~isvector(values) || any(values(:) ~= round(values(:)) | values(:) < lowest | values(:) > highest)
  error(['zelkor:zelkor_cv:' name], 'zelkor_cv: %s must be a list of integers in %d..%d', name, lowest, highest);
end
values = unique(reshape(values, 1, []), 'stable');
end

function choices = max_cuts_option(given, X, classes, K)
d = size(X, 2);
if ~isfield(given, 'MaxCuts')
  choices = default_cuts(X, classes, K);
  return;
end
cuts = real_option('zelkor_cv', given, 'MaxCuts', []);
if ndims(cuts) ~= 2 || any(cuts(:) < 0 | cuts(:) > 16 | cuts(:) ~= round(cuts(:))) || ...
   ~(isvector(cuts) || size(cuts, 2) == d)
  error('zelkor:zelkor_cv:MaxCuts', ['zelkor_cv: MaxCuts must be a vector of integers in 0..16 (one per ' ...
        'choice) or a matrix of %d columns (one choice per row)'], d);
end
if d > 1 && size(cuts, 2) == d
  choices = cuts;
else
  choices = cuts(:) * ones(1, d);
end
end

function choices = default_cuts(X, classes, K)
[n, d] = size(X);
budget = min(1024, max(64, floor(1e7 / n)));
[~, order] = sort(-separation(X, classes, K));
choices = zeros(0, d);
for q = unique(min(d, [2 4 8]))
  m = 1;
  while m < 8 && (m + 2) ^ q <= budget
    m = m + 1;
  end
  row = zeros(1, d);
  row(order(1:q)) = m;
  choices(end + 1, :) = row; %#ok<AGROW>
end
if size(choices, 1) == 1 && max(choices) > 1
  choices(2, :) = ceil(choices(1, :) / 2);
end
end

function score = separation(X, classes, K)
% Per feature, between-class over within-class variance; stable sorting
% keeps ties in feature order.
mu = mean(X, 1);
between = zeros(1, size(X, 2));
within = zeros(1, size(X, 2));
for c = 0:K - 1
  in = X(classes == c, :);
  if isempty(in)
    continue;
  end
  centre = mean(in, 1);
  between = between + size(in, 1) * (centre - mu) .^ 2;
  within = within + sum(bsxfun(@minus, in, centre) .^ 2, 1);
end
score = between ./ max(within, realmin);
end

function w = default_weights(kind, o, classes, K, F)
n = numel(classes);
N = n - ceil(n / F);
mass = accumarray(classes(:) + 1, o.Weights(:), [K 1]);
m = max(1, round(N * (1 - max(mass) / sum(mass))));
% The total weight a training part learns with.
if o.HasWeights
  total = sum(mass) * N / n;
else
  total = 1;
end
m = min(m, N - 1);
if kind == 1
  lo = total / (2 * N);
  hi = total * m / N;
else
  lo = total / sqrt(N);
  hi = total * m / max(sqrt(m) + sqrt(N - m) - sqrt(N), realmin);
  if kind ~= 2
    lo = lo * sqrt(pi / 2);
    hi = hi * sqrt(pi / 2);
  end
end
hi = max(hi, 2 * lo);
w = exp(linspace(log(lo), log(hi), 20))';
for k = 1:numel(w)
  w(k) = str2double(sprintf('%.3g', w(k)));
end
w = unique(w);
end

function cost = leaf_cost(o, setting)
% As zelkor_fit sets it.
if o.HasLeafCost
  cost = o.LeafCost;
elseif setting.Penalty == 1
  cost = setting.PenaltyWeight(1);
else
  cost = 0;
end
end

function b = best_index(err, se, leaves, rule)
pick = find(err == min(err));
pick = pick(leaves(pick) == min(leaves(pick)));
b = pick(1);
if strcmp(rule, '1se')
  pick = find(err <= err(b) + se(b));
  pick = pick(leaves(pick) == min(leaves(pick)));
  pick = pick(err(pick) == min(err(pick)));
  b = pick(1);
end
end

function model = refit(X, y, o, best)
args = {'Bounds', o.Bounds, 'Mode', best.Mode, 'Penalty', best.Penalty, 'PenaltyWeight', best.PenaltyWeight, ...
        'MaxCuts', best.MaxCuts};
if o.HasWeights
  args = [args, {'Weights', o.Weights}];
end
if o.HasLeafCost
  args = [args, {'LeafCost', o.LeafCost}];
end
model = zelkor_fit(X, y, args{:});
end

function print_table(cv, names)
[~, order] = sortrows([cv.Error, cv.NumLeaves, (1:numel(cv.Error))']);
order = [cv.BestIndex; order(order ~= cv.BestIndex)];
shown = order(1:min(10, numel(order)));
fprintf('zelkor_cv: %d settings x %d folds, rule ''%s''; best first:\n', numel(cv.Grid), ...
        size(cv.FoldError, 2), cv.Rule);
fprintf('  %5s %4s %7s %14s %-16s %8s %8s %7s\n', 'index', 'mode', 'penalty', 'weight', 'max cuts', 'error', ...
        'SE', 'leaves');
for g = shown'
  s = cv.Grid(g);
  fprintf('  %5d %4d %7d %14s %-16s %8.4f %8.4f %7.1f\n', g, s.Mode, s.Penalty, ...
          mat2str(s.PenaltyWeight, 4), mat2str(s.MaxCuts), cv.Error(g), cv.ErrorSE(g), cv.NumLeaves(g));
end
fprintf('  the model (refit on all the data): %d leaves\n', cv.Model.NumLeaves);
end

function value = logical_option(given, name, default)
value = real_option('zelkor_cv', given, name, default);
if numel(value) ~= 1
  error(['zelkor:zelkor_cv:' name], 'zelkor_cv: %s must be true or false', name);
end
value = value ~= 0;
end

%!test
%! X = [(1:40)' / 40, mod(7 * (1:40)', 40) / 40];
%! y = X(:, 1) + 0.3 * X(:, 2) > 0.6;
%! cv = zelkor_cv(X, y, 'KFold', 4, 'MaxCuts', 3, 'Penalty', 2, 'PenaltyWeight', [0.05 0.5 5], 'Verbose', false);
%! assert(cv.Best.PenaltyWeight, 0.5);
%! assert(zelkor_predict(cv.Model, [0.9 0.5]), 1);
%! assert(size(cv.FoldError), [3 4]);
%!error <unknown option 'Fold'> zelkor_cv([0.1; 0.9], [0; 1], 'Fold', 2)
%!error <KFold is 2, but class 0> zelkor_cv([0.1; 0.5; 0.9], [0; 1; 1], 'KFold', 2)
