% End-to-end: zelkor_cv against fits and predictions made one at a time.
% Every fold error is the held-out error of the tree zelkor_fit learns on
% that fold's training part (bounds of all the data, the same classes);
% Best follows the stated rule, Model is zelkor_fit's; folds are
% stratified, reproducible and the user's when given; thread counts do not
% change anything; every bad input is refused with its identifier.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function expect(condition, varargin)
  if ~condition
    error(varargin{:});
  end
end

% The fold errors and leaves of each setting, one learning at a time:
% zelkor_core on the fold's training part, scaled by all the data's bounds,
% with the training part's weights as given or 1/n_train each, then the
% held-out share predicted wrongly.
function [err, leaves] = one_at_a_time(cv, X, y, w)
  [~, ~, j] = unique(y(:));
  classes = j' - 1;
  K = max(classes) + 1;
  U = (X - min(X, [], 1)) ./ (max(X, [], 1) - min(X, [], 1));
  F = max(cv.Folds);
  G = numel(cv.Grid);
  err = zeros(G, F);
  leaves = zeros(G, F);
  for g = 1:G
    s = cv.Grid(g);
    for f = 1:F
      train = cv.Folds' ~= f;
      if isempty(w)
        wt = ones(1, sum(train)) / sum(train);
        wh = ones(1, sum(~train));
      else
        wt = w(train);
        wh = w(~train);
      end
      cost = 0;
      weights = s.PenaltyWeight .* ones(1, K);
      if s.Penalty == 1
        cost = s.PenaltyWeight(1);
        weights = weights(1);
      end
      [~, pred, ~, ~, leaves(g, f)] = zelkor_core(U(train, :)', classes(train), U(~train, :)', s.MaxCuts, ...
                                                  s.Mode, 'penalty', s.Penalty, 'pen_wt', weights, ...
                                                  'cst_pen', cost, 'costs', wt);
      err(g, f) = sum(wh .* (pred ~= classes(~train))) / sum(wh);
    end
  end
end

function check_against_fits(name, cv, X, y, w)
  [err, leaves] = one_at_a_time(cv, X, y, w);
  if isempty(w)
    same = cv.FoldError == err;  % shares of counts: exact
  else
    same = abs(cv.FoldError - err) <= 4 * eps;
  end
  [g, f] = find(~same, 1);
  expect(all(same(:)), '%s: setting %d, fold %d: error %.17g, one at a time %.17g', name, g, f, ...
         cv.FoldError(g, f), err(g, f));
  expect(isequal(cv.NumLeaves, mean(leaves, 2)), '%s: NumLeaves differ from the fits''', name);
  expect(isequal(cv.Error, mean(cv.FoldError, 2)), '%s: Error is not the mean over folds', name);
  expect(max(abs(cv.ErrorSE - std(cv.FoldError, 0, 2) / sqrt(max(cv.Folds)))) <= 4 * eps, ...
         '%s: ErrorSE is not std / sqrt(F)', name);
end

% The rule, written out: lowest error, then fewest leaves, then first; for
% 1se, within one SE of that, fewest leaves, then lowest error, then first.
function b = expected_best(cv)
  G = numel(cv.Error);
  key = sortrows([cv.Error, cv.NumLeaves, (1:G)']);
  b = key(1, 3);
  if strcmp(cv.Rule, '1se')
    within = find(cv.Error <= cv.Error(b) + cv.ErrorSE(b));
    key = sortrows([cv.NumLeaves(within), cv.Error(within), within]);
    b = key(1, 3);
  end
end

function check_best(name, cv, X, y, extra)
  b = expected_best(cv);
  expect(cv.BestIndex == b, '%s: best is %d, the rule gives %d', name, cv.BestIndex, b);
  expect(isequal(cv.Best, cv.Grid(b)), '%s: Best is not Grid(BestIndex)', name);
  s = cv.Best;
  model = zelkor_fit(X, y, 'Bounds', [min(X, [], 1); max(X, [], 1)], 'Mode', s.Mode, 'Penalty', s.Penalty, ...
                     'PenaltyWeight', s.PenaltyWeight, 'MaxCuts', s.MaxCuts, extra{:});
  expect(isequal(cv.Model, model), '%s: Model is not zelkor_fit''s for the best settings', name);
end

rand('state', 7);
n = 150;
X = [rand(n, 1), 3 * rand(n, 1) - 1];
score = X(:, 1) + 0.4 * X(:, 2) + 0.25 * rand(n, 1);
y3 = 1 + (score > 0.6) + (score > 1.0);
names = {'low'; 'mid'; 'high'};
y3 = names(y3);
y2 = score > 0.8;
w = 0.5 + rand(1, n);

% name, labels, weights, options
cases = {
  'kinds 2 and 3, two cut limits',   y3, [], {'KFold', 5, 'Penalty', [2 3], 'PenaltyWeight', [0.02 0.2 1], 'MaxCuts', [2; 4]}
  'kind 1, per-feature limits',      y3, [], {'KFold', 4, 'Penalty', 1, 'PenaltyWeight', [0.001 0.01 0.05], 'MaxCuts', [3 1; 1 3]}
  'modes 1 and 2, per-class weights', y3, [], {'KFold', 3, 'Mode', [1 2], 'Penalty', 2, 'PenaltyWeight', [0.1 0.3 0.2; 0.4 0.4 0.4], 'MaxCuts', 3}
  'mode 3 with kinds 2 and 4',       y2, [], {'KFold', 5, 'Mode', 3, 'Penalty', [2 4], 'PenaltyWeight', [0.05 0.3], 'MaxCuts', 3}
  'weights given',                   y3, w,  {'KFold', 5, 'Penalty', [2 3], 'PenaltyWeight', [0.05 0.5], 'MaxCuts', 3}
  'rule 1se',                        y3, [], {'KFold', 5, 'Penalty', 2, 'PenaltyWeight', [0.005 0.02 0.1 0.3 1], 'MaxCuts', 4, 'Rule', '1se'}
};
for k = 1:size(cases, 1)
  [name, labels, weights, options] = cases{k, :};
  extra = {};
  if ~isempty(weights)
    extra = {'Weights', weights};
  end
  cv = zelkor_cv(X, labels, options{:}, extra{:}, 'Verbose', false);
  check_against_fits(name, cv, X, labels, weights);
  check_best(name, cv, X, labels, extra);
end

% Kind 4 goes only with Mode 3: the grid leaves out the other pairs.
cv = zelkor_cv(X, y2, 'KFold', 3, 'Mode', [1 3], 'Penalty', [2 4], 'PenaltyWeight', 0.1, 'MaxCuts', 2, ...
               'Verbose', false);
expect(isequal([[cv.Grid.Mode]; [cv.Grid.Penalty]], [1 3 3; 2 2 4]), 'kind 4: the grid is wrong');

% A fold whose training part lacks a class: the classes stay those of all
% the data.
folds = 1 + mod(0:n - 1, 3);
rare = find(strcmp(y3, 'high'));
folds(rare) = 2;
cv = zelkor_cv(X, y3, 'Folds', folds, 'Penalty', 2, 'PenaltyWeight', [0.05 0.5], 'MaxCuts', 3, 'Verbose', false);
expect(isequal(cv.Folds, folds'), 'Folds: the given folds were not used');
check_against_fits('a class missing from a training part', cv, X, y3, []);

% The default grid: kinds 2 and 3, 20 weights each, at least two cut limits,
% the weights from a near-full tree down to a single leaf.
cv = zelkor_cv(X, y3, 'Verbose', false);
kinds = [cv.Grid.Penalty];
expect(isequal(unique(kinds), [2 3]) && sum(kinds == 2) == sum(kinds == 3), 'default grid: kinds');
cuts = unique(reshape([cv.Grid.MaxCuts], 2, [])', 'rows');
expect(size(cuts, 1) >= 2 && numel(cv.Grid) == 2 * 20 * size(cuts, 1), 'default grid: its size');
expect(all(cv.NumLeaves(kinds == 2 & [cv.Grid.PenaltyWeight] == max([cv.Grid.PenaltyWeight])) == 1), ...
       'default grid: the largest weight does not give a single leaf');
expect(max(cv.NumLeaves) >= 20, 'default grid: the smallest weight gives only %g leaves', max(cv.NumLeaves));

% Folds: stratified (each class's examples spread over the folds within
% one), reproducible from Seed, another seed another draw.
for K = [4 10]
  for seed = [0 12345]
    a = zelkor_cv(X, y3, 'KFold', K, 'Seed', seed, 'Penalty', 2, 'PenaltyWeight', 1, 'MaxCuts', 1, 'Verbose', false);
    b = zelkor_cv(X, y3, 'KFold', K, 'Seed', seed, 'Penalty', 2, 'PenaltyWeight', 1, 'MaxCuts', 1, 'Verbose', false);
    expect(isequal(a, b), 'KFold %d, Seed %d: two calls differ', K, seed);
    [~, ~, j] = unique(y3);
    counts = accumarray([j, a.Folds], 1, [3 K]);
    expect(all(max(counts, [], 2) - min(counts, [], 2) <= 1), 'KFold %d, Seed %d: folds not stratified', K, seed);
    sizes = accumarray(a.Folds, 1, [K 1]);
    expect(max(sizes) - min(sizes) <= 1, 'KFold %d, Seed %d: fold sizes differ by more than 1', K, seed);
  end
  c = zelkor_cv(X, y3, 'KFold', K, 'Seed', 1, 'Penalty', 2, 'PenaltyWeight', 1, 'MaxCuts', 1, 'Verbose', false);
  expect(~isequal(c.Folds, a.Folds), 'KFold %d: seeds 1 and 12345 give the same folds', K);
end
% The host's random state plays no part.
rand('state', 1);
a = zelkor_cv(X, y3, 'KFold', 5, 'Penalty', 2, 'PenaltyWeight', 1, 'MaxCuts', 1, 'Verbose', false);
rand('state', 2);
randn('state', 2);
b = zelkor_cv(X, y3, 'KFold', 5, 'Penalty', 2, 'PenaltyWeight', 1, 'MaxCuts', 1, 'Verbose', false);
expect(isequal(a.Folds, b.Folds), 'the folds depend on the host''s random state');

% Thread counts 1, 2 and 8: the same result.
options = {'KFold', 5, 'Penalty', [2 3], 'PenaltyWeight', [0.01 0.1 0.5], 'MaxCuts', [3; 5], 'Verbose', false};
one = zelkor_cv(X, y3, options{:}, 'Threads', 1);
for threads = [2 8]
  other = zelkor_cv(X, y3, options{:}, 'Threads', threads);
  expect(isequal(one, other), '%d threads give another result than 1', threads);
end

% No output: a table, best first.
text = evalc('zelkor_cv(X, y3, options{:})');
expect(~isempty(strfind(text, sprintf('%5d ', one.BestIndex))), 'the table does not show the best setting');
lines = strsplit(strtrim(text), "\n");
expect(~isempty(regexp(lines{3}, sprintf('^ +%d +', one.BestIndex), 'once')), 'the table does not start with the best');

% Every error, with its identifier.
errors = {
  {X(1:3, :), y3(1:2)},                                         'zelkor:zelkor_cv:y'
  {[X; NaN NaN], [y3; {'low'}]},                                 'zelkor:zelkor_cv:X'
  {X, y3, 'KFolds', 5},                                          'zelkor:zelkor_cv:unknownOption'
  {X, y3, 'KFold'},                                              'zelkor:zelkor_cv:options'
  {X, y3, 'KFold', 1},                                           'zelkor:zelkor_cv:KFold'
  {X, y3, 'KFold', 2.5},                                         'zelkor:zelkor_cv:KFold'
  {X, y3, 'KFold', sum(strcmp(y3, 'high')) + 1},                 'zelkor:zelkor_cv:KFold'
  {X, y3, 'Seed', -1},                                           'zelkor:zelkor_cv:Seed'
  {X, y3, 'Folds', ones(1, n)},                                  'zelkor:zelkor_cv:Folds'
  {X, y3, 'Folds', [1 3 * ones(1, n - 1)]},                      'zelkor:zelkor_cv:Folds'
  {X, y3, 'Folds', 1 + mod(1:n - 1, 2)},                         'zelkor:zelkor_cv:Folds'
  {X, y3, 'Folds', folds, 'KFold', 3},                           'zelkor:zelkor_cv:Folds'
  {X, y3, 'MaxCuts', [1 2 3; 4 5 6]},                            'zelkor:zelkor_cv:MaxCuts'
  {X, y3, 'MaxCuts', 17},                                        'zelkor:zelkor_cv:MaxCuts'
  {X, y3, 'MaxCuts', ones(2, 2, 2)},                             'zelkor:zelkor_cv:MaxCuts'
  {X, y3, 'PenaltyWeight', [0.1 0.2; 0.3 0.4]},                  'zelkor:zelkor_cv:PenaltyWeight'
  {X, y3, 'PenaltyWeight', -0.1},                                'zelkor:zelkor_cv:PenaltyWeight'
  {X, y3, 'Penalty', 1, 'PenaltyWeight', [0.1 0.2 0.3; 1 2 3]},  'zelkor:zelkor_cv:PenaltyWeight'
  {X, y3, 'Penalty', [2 5]},                                     'zelkor:zelkor_cv:Penalty'
  {X, y3, 'Penalty', [2; 3] * [1 1]},                            'zelkor:zelkor_cv:Penalty'
  {X, y3, 'Penalty', 4},                                         'zelkor:zelkor_cv:Penalty'
  {X, y3, 'Mode', 3},                                            'zelkor:zelkor_cv:Mode'
  {X, y3, 'Mode', [1 2; 1 2]},                                   'zelkor:zelkor_cv:Mode'
  {X, y3, 'Weights', -w},                                        'zelkor:zelkor_cv:Weights'
  {X, y3, 'Weights', w(1:10)},                                   'zelkor:zelkor_cv:Weights'
  {X, y3, 'Weights', 1e308 * w},                                 'zelkor:zelkor_cv:Weights'
  {X, y3, 'Rule', ['min'; '1se']},                               'zelkor:zelkor_cv:Rule'
  {X, y3, 'LeafCost', [1 2]},                                    'zelkor:zelkor_cv:LeafCost'
  {X, y3, 'Bounds', [0 0]},                                      'zelkor:zelkor_cv:Bounds'
  {X, y3, 'Rule', 'best'},                                       'zelkor:zelkor_cv:Rule'
  {X, y3, 'Threads', 0},                                         'zelkor:zelkor_cv:Threads'
  {X, y3, 'Verbose', [true false]},                              'zelkor:zelkor_cv:Verbose'
};
for k = 1:size(errors, 1)
  args = errors{k, 1};
  try
    zelkor_cv(args{:});
    error('error case %d: no error (expected %s)', k, errors{k, 2});
  catch failure
    expect(strcmp(failure.identifier, errors{k, 2}), 'error case %d: identifier %s (%s), expected %s', k, ...
           failure.identifier, failure.message, errors{k, 2});
  end
end
