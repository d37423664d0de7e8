% End-to-end: zelkor_fit and zelkor_predict against zelkor_core, which learns
% and classifies in one call. On data of the unit cube with bounds [0; 1]
% and classes 0..K-1, the two must agree label for label, including the
% fall-back to an ancestor's label and the unlabelled case (zelkor_core's -2,
% the toolbox's NaN).

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function expect(condition, varargin)
  if ~condition
    error(varargin{:});
  end
end

function labels = core_labels(pred)
  labels = pred(:);
  labels(labels == -2) = NaN;
end

% Every point lies in the cell of the leaf it reaches: the cells and the
% classification describe the same partition.
function check_cells(name, model, X, node)
  lo = model.CellLower(node, :);
  hi = model.CellUpper(node, :);
  top = repmat(model.Bounds(2, :), size(X, 1), 1);
  inside = lo <= X & (X < hi | (X == hi & hi == top));
  expect(all(inside(:)), '%s: a point lies outside the cell of its leaf', name);
  expect(all(model.CutFeature(node) == 0), '%s: a point reached a node that is cut', name);
end

% The score of a point: the class shares of the leaf reached or, when its
% weights do not sum to a positive value, of the nearest such node above it;
% 1/K each when there is none.
function check_scores(name, model, score, node)
  expect(all(abs(sum(score, 2) - 1) < 1e-12), '%s: score rows do not sum to 1', name);
  parent = zeros(numel(model.CutFeature), 1);
  for i = find(model.CutFeature > 0)'
    parent(model.Children(i, :)) = i;
  end
  K = size(model.ClassWeights, 2);
  for k = 1:numel(node)
    at = node(k);
    while at > 0 && sum(model.ClassWeights(at, :)) <= 0
      at = parent(at);
    end
    if at > 0
      want = model.ClassWeights(at, :) / sum(model.ClassWeights(at, :));
    else
      want = ones(1, K) / K;
    end
    expect(isequal(score(k, :), want), '%s: score of point %d is %s, not %s', name, k, mat2str(score(k, :)), ...
           mat2str(want));
  end
end

% Scaling by each feature's min and max, as zelkor_fit does by default.
function U = scale(X)
  lo = min(X, [], 1);
  U = (X - lo) ./ (max(X, [], 1) - lo);
end

rand('state', 13);

% name, d, K, n, max_cuts, mode, penalty, pen_wt, leaf cost (NaN: default),
% weights ('' for the default 1/n, 'zero', 'mixed' for signs of both kinds).
cases = {
  'mode 1, constant',            2, 2, 60, [3 3],   1, 1, 0.02,            NaN,  ''
  'mode 1, constant + cst_pen',  2, 3, 80, [3 2],   1, 1, 0.05,            0.01, ''
  'mode 1, square root',         2, 2, 200, 4,      1, 2, 0.45,            0,    ''
  'mode 1, deviation',           3, 3, 150, 2,      1, 3, 0.3,             0.002, ''
  'mode 2, square root',         2, 3, 150, [4 3],  2, 2, [0.2 0.5 0.3],   0,    ''
  'mode 2, deviation',           1, 4, 120, 6,      2, 3, 0.25,            0,    ''
  'mode 2, constant',            2, 2, 90,  3,      2, 1, 0.03,            NaN,  ''
  'mode 3, constant',            2, 2, 100, 3,      3, 1, 0.01,            NaN,  ''
  'mode 3, square root',         2, 2, 100, [3 4],  3, 2, 0.2,             0,    ''
  'mode 3, deviation',           2, 2, 120, 3,      3, 3, 0.2,             0,    ''
  'mode 3, volume',              2, 2, 120, 3,      3, 4, 0.1,             0,    ''
  'mixed-sign weights',          2, 3, 80,  3,      1, 2, 0.1,             0,    'mixed'
  'mixed-sign weights, mode 2',  2, 2, 80,  3,      2, 3, 0.1,             0,    'mixed'
  'zero weights: no label',      1, 2, 10,  1,      1, 1, 0.1,             NaN,  'zero'
};

for c = 1:size(cases, 1)
  [name, d, K, n, max_cuts, mode, penalty, pen_wt, leaf_cost, weighting] = cases{c, :};
  X = rand(n, d);
  X(1, :) = 0;            % the bounds are exactly [0; 1] either way
  X(2, :) = 1;
  y = floor(K * rand(n, 1));
  y(1:K) = 0:K - 1;       % every class present
  T = [rand(50, d); zeros(1, d); ones(1, d); 0.5 * ones(1, d); -0.2 * ones(1, d); 1.7 * ones(1, d)];

  options = {'MaxCuts', max_cuts, 'Mode', mode, 'Penalty', penalty, 'PenaltyWeight', pen_wt, ...
             'Bounds', [zeros(1, d); ones(1, d)]};
  if ~isnan(leaf_cost)
    options = [options, {'LeafCost', leaf_cost}];
  end
  switch weighting
    case ''
      w = ones(1, n) / n;
    case 'zero'
      w = zeros(1, n);
    case 'mixed'
      w = (rand(1, n) - 0.3) / n;
  end
  if ~isempty(weighting)
    options = [options, {'Weights', w}];
  end
  model = zelkor_fit(X, y, options{:});

  [train_pred, test_pred, ~, ~, nb_leaves, depth] = zelkor_core(X', y', T', max_cuts, mode, ...
      'penalty', penalty, 'pen_wt', pen_wt, 'cst_pen', model.LeafCost, 'costs', w);
  expect(model.NumLeaves == nb_leaves && model.Depth == depth, '%s: %d leaves, depth %d; zelkor_core: %d, %d', ...
         name, model.NumLeaves, model.Depth, nb_leaves, depth);
  [label, score, node] = zelkor_predict(model, X);
  expect(isequaln(label, core_labels(train_pred)), '%s: training points classified otherwise than train_pred', name);
  check_cells(name, model, X, node);
  check_scores(name, model, score, node);
  [label, score, node] = zelkor_predict(model, T);
  expect(isequaln(label, core_labels(test_pred)), '%s: test points classified otherwise than test_pred', name);
  check_cells(name, model, min(max(T, 0), 1), node);
  check_scores(name, model, score, node);
  expect(isequal(model.ClassCounts(1, :), accumarray(y + 1, 1, [K 1])'), '%s: root class counts', name);
end

% The unlabelled case (the table's last model): zero weights leave the root
% without a label, and it stays a leaf; every point gets NaN and the shares
% are 1/K each.
[label, score] = zelkor_predict(model, [0.2; 0.9]);
expect(all(isnan(label)) && isequal(score, 0.5 * ones(2, 2)), 'zero weights: %s / %s', mat2str(label), mat2str(score));

% Raw features against scaling them by hand: default bounds are each
% feature's min and max, a constant feature maps to 0, and test points
% beyond the bounds go to the nearest face.
X = [3 + 7 * rand(120, 1), -2 * rand(120, 1), 5 * ones(120, 1)];
y = double(X(:, 1) + 3 * X(:, 2) > 4);
T = [3 + 8 * rand(40, 1) - 0.5, -2.4 * rand(40, 1) + 0.2, 4 + 2 * rand(40, 1)];
lo = min(X, [], 1);
hi = max(X, [], 1);
by_hand = @(Z) min(max([(Z(:, 1:2) - lo(1:2)) ./ (hi(1:2) - lo(1:2)), zeros(size(Z, 1), 1)], 0), 1);
model = zelkor_fit(X, y, 'MaxCuts', [4 4 2]);
expect(isequal(model.Bounds, [lo; hi]), 'raw features: bounds %s', mat2str(model.Bounds));
[~, test_pred] = zelkor_core(by_hand(X)', y', by_hand(T)', [4 4 2], 1, 'penalty', 2, 'pen_wt', 0.45);
expect(isequal(zelkor_predict(model, T), test_pred'), 'raw features: predictions differ from scaling by hand');
expect(isequal(model.CellLower(1, :), lo) && isequal(model.CellUpper(1, :), hi), 'raw features: root cell');
bounds = [2 -3 0; 12 1 10];
model = zelkor_fit(X, y, 'MaxCuts', [4 4 2], 'Bounds', bounds);
scaled = @(Z) min(max((Z - bounds(1, :)) ./ (bounds(2, :) - bounds(1, :)), 0), 1);
[~, test_pred] = zelkor_core(scaled(X)', y', scaled(T)', [4 4 2], 1, 'penalty', 2, 'pen_wt', 0.45);
expect(isequal(zelkor_predict(model, T), test_pred'), 'given bounds: predictions differ from scaling by hand');

% Labels of every kind: the sorted distinct labels are classes 0..K-1, and
% predictions come back in the caller's names.
X = rand(90, 2);
codes = floor(3 * rand(90, 1));
codes(1:3) = 0:2;
[~, core] = zelkor_core(scale(X)', codes', scale(X)', 3, 2, 'penalty', 2, 'pen_wt', 0.3);
where = core' + 1;
names = {{'10', [10; 20; 30], [10; 20; 30]}
         {'-1.5 0 7', [-1.5; 0; 7], [-1.5; 0; 7]}
         {'cellstr', {'apple'; 'kiwi'; 'pear'}, {'apple'; 'kiwi'; 'pear'}}
         {'char', ['ant '; 'bee '; 'wasp'], ['ant '; 'bee '; 'wasp']}};
for k = 1:numel(names)
  [name, sorted, expected] = names{k}{:};
  if ischar(sorted)
    y = sorted(codes + 1, :);
    want = expected(where, :);
  else
    y = sorted(codes + 1);
    want = expected(where);
  end
  model = zelkor_fit(X, y, 'MaxCuts', 3, 'Mode', 2, 'PenaltyWeight', 0.3);
  expect(isequal(model.ClassNames, expected), '%s: class names', name);
  expect(isequal(zelkor_predict(model, X), want), '%s: predictions in the caller''s names', name);
end
model = zelkor_fit(X, codes == 1, 'MaxCuts', 3, 'Mode', 3, 'Penalty', 2, 'PenaltyWeight', 0.2);
[~, core] = zelkor_core(scale(X)', double(codes == 1)', scale(X)', 3, 3, 'penalty', 2, 'pen_wt', 0.2);
expect(isequal(model.ClassNames, [0; 1]) && isequal(zelkor_predict(model, X), core'), 'logical labels, mode 3');
words = {'out'; 'in'};
model = zelkor_fit(X, words(mod(codes, 2) + 1), 'MaxCuts', 3, 'Mode', 3, 'Penalty', 3, 'PenaltyWeight', 0.2);
[~, core] = zelkor_core(scale(X)', double(mod(codes, 2) == 0)', scale(X)', 3, 3, 'penalty', 3, 'pen_wt', 0.2);
sorted = {'in'; 'out'};
expect(isequal(zelkor_predict(model, X), sorted(core' + 1)), 'mode 3: the first sorted class plays label 0');

% The defaults learn a sensible tree on the demo's kind of data: a noisy
% circle, where always guessing the larger class errs about 33% of the time.
X = rand(3000, 2);
inside = sum((X - 0.5) .^ 2, 2) < 0.09;
flip = rand(3000, 1) < 0.1;
model = zelkor_fit(X, xor(inside, flip));
T = rand(3000, 2);
error_rate = mean(zelkor_predict(model, T) ~= (sum((T - 0.5) .^ 2, 2) < 0.09));
expect(isequal(model.MaxCuts, [8 8]) && model.NumLeaves > 10 && model.NumLeaves < 300 && error_rate < 0.05, ...
       'defaults: %d leaves, error %.3f against the clean labels', model.NumLeaves, error_rate);

% Labels of every host type come back in that type; rows without a label
% are left out and counted; names travel in the model.
X = rand(80, 2);
codes = double(X(:, 1) > 0.5) + double(X(:, 2) > 0.5);
kinds = {logical(codes > 0), int32(codes), uint8(codes), single(codes), {'a'; 'b'; 'c'}, ['aa'; 'bb'; 'cc']};
for k = 1:numel(kinds)
  kind = kinds{k};
  if iscell(kind) || ischar(kind)
    y = kind(codes + 1, :);
  else
    y = kind;
  end
  model = zelkor_fit(X, y, 'MaxCuts', 2, 'PredictorNames', {'left', 'right'});
  label = zelkor_predict(model, X);
  expect(strcmp(class(label), class(y)) && isequal(label, y(:, :)), 'labels of class %s do not round-trip', class(y));
  expect(isequal(model.PredictorNames, {'left', 'right'}), 'PredictorNames not kept');
end
y = codes;
y([3 9]) = NaN;
model = zelkor_fit(X, y, 'MaxCuts', 2);
expect(model.RowsDropped == 2 && sum(model.ClassCounts(1, :)) == 78, 'rows without a label: %d dropped', model.RowsDropped);
expect(isequal(model.CutFeature, zelkor_fit(X([1:2 4:8 10:end], :), codes([1:2 4:8 10:end]), 'MaxCuts', 2).CutFeature), ...
       'rows without a label: another tree than without those rows');
fprintf('test_toolbox_learning: label types, names and missing labels\n');
