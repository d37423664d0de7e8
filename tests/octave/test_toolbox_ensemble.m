% End-to-end: zelkor_ensemble in Octave. One tree without a shift is
% zelkor_fit's; the seed and the thread count; zelkor_predict's averaged
% scores against the trees predicted one at a time; an ensemble kept in a
% file; the view and the plot; a broken ensemble refused.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function expect(condition, varargin)
  if ~condition
    error(varargin{:});
  end
end

function expect_error(identifier, pattern, call)
  try
    call();
  catch failure
    expect(strcmp(failure.identifier, identifier), 'identifier %s, not %s (%s)', failure.identifier, identifier, ...
           failure.message);
    expect(~isempty(regexp(failure.message, pattern, 'once')), 'message: %s', failure.message);
    return;
  end
  error('no error: %s', pattern);
end

rand('state', 23);
n = 160;
X = [10 * rand(n, 1), rand(n, 1), floor(4 * rand(n, 1))];
y = 1 + (X(:, 1) > 5) + (X(:, 1) + 10 * X(:, 2) > 12);
y(rand(n, 1) < 0.1) = 1;
T = [10 * rand(50, 1), rand(50, 1), floor(4 * rand(50, 1))];

% ---- One tree without a shift or a bootstrap is zelkor_fit's tree.
model = zelkor_fit(X, y, 'PenaltyWeight', 0.3, 'Penalty', 3, 'MaxCuts', [3 3 1]);
ens = zelkor_ensemble(X, y, 'NumTrees', 1, 'Shift', 'none', 'PenaltyWeight', 0.3, 'Penalty', 3, 'MaxCuts', [3 3 1]);
expect(isequal(ens.Trees(1), model), 'one unshifted tree differs from zelkor_fit''s');
expect(model.NumLeaves > 2, 'the tree is a stump');

% ---- The same seed gives the same ensemble, every thread count too.
options = {'NumTrees', 12, 'PenaltyWeight', 0.2, 'Bootstrap', true, 'FeatureScaling', 'rank', 'Seed', 4};
ens = zelkor_ensemble(X, y, options{:}, 'Threads', 1);
expect(isequal(zelkor_ensemble(X, y, options{:}, 'Threads', 1), ens), 'the same seed, another ensemble');
for threads = [2 5 8]
  expect(isequal(zelkor_ensemble(X, y, options{:}, 'Threads', threads), ens), '%d threads, another ensemble', threads);
end
other = zelkor_ensemble(X, y, options{1:end - 1}, 5, 'Threads', 1);
expect(~isequal(other.Trees, ens.Trees), 'another seed, the same trees');
expect(ens.OOBError >= 0 && ens.OOBError < 0.5, 'out-of-bag error %g', ens.OOBError);
expect(numel(ens.Scaling) == 3 && all(diff(ens.Scaling(1).Values) > 0), 'the rank map');

% ---- zelkor_predict: the trees' shares averaged, the label of the largest.
ens = zelkor_ensemble(X, y, 'NumTrees', 7, 'PenaltyWeight', 0.2, 'Seed', 2);
[label, score, node] = zelkor_predict(ens, T);
total = zeros(size(T, 1), 3);
for t = 1:ens.NumTrees
  [~, tree_score, tree_node] = zelkor_predict(ens.Trees(t), T);
  total = total + tree_score;
  expect(isequal(node(:, t), tree_node), 'tree %d: another leaf', t);
end
expect(max(abs(score(:) - total(:) / ens.NumTrees)) < 1e-14, 'scores are not the trees'' average');
[~, best] = max(score, [], 2);
expect(isequal(label, ens.ClassNames(best)), 'labels are not the largest scores''');
expect(any(score(:) > 0.01 & score(:) < 0.99), 'the trees never disagree');
expect(abs(zelkor_loss(ens, X, y) - ens.ResubstitutionLoss) < 1e-12, 'zelkor_loss on the training rows');
expect(isequal(size(zelkor_importance(ens)), [1 3]), 'importance of an ensemble');

% Text labels come back as texts.
names = {'lo'; 'mid'; 'hi'};
text_ens = zelkor_ensemble(X, names(y), 'NumTrees', 3, 'PenaltyWeight', 0.2);
text_label = zelkor_predict(text_ens, T);
expect(iscellstr(text_label) && all(ismember(text_label, names)), 'text labels');

% ---- Kept in a file and read back: the same struct, the same predictions.
file = [tempname() '.mat'];
save('-v7', file, 'ens');
loaded = load(file);
delete(file);
expect(isequaln(loaded.ens, ens), 'the loaded ensemble differs');   % OOBError is NaN
[label2, score2] = zelkor_predict(loaded.ens, T);
expect(isequal(label2, label) && isequal(score2, score), 'the loaded ensemble predicts otherwise');

% ---- The view and the plot.
shown = zelkor_view(ens);
expect(~isempty(strfind(shown, 'Ensemble of 7 trees on 3 features; classes 1 2 3')), 'view: %s', shown);
if isempty(getenv('DISPLAY'))
  % No display: gnuplot can still draw, into a figure never shown.
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
figure('visible', 'off');
h = zelkor_plot(ens, X, y, 'Resolution', 40);
picture = get(h.Image, 'CData');
expect(isequal(size(picture), [40 40 3]) && isequal(h.Features, [1 2]), 'plot: %d x %d image of features %s', ...
       size(picture, 1), size(picture, 2), mat2str(h.Features));
% Where the averaged score favours class 3 the picture leans to its colour.
[~, score] = zelkor_predict(ens, [9.5, 0.95, h.At(3)]);
corner = squeeze(picture(end, end, :))';
expect(score(3) > 0.5 && corner(3) < 1, 'plot: the corner of class 3 is %s', mat2str(corner, 3));
close all;

% ---- A broken ensemble is refused, naming the field.
broken = ens;
broken.Trees(2).CutFeature(1) = 9;
expect_error('zelkor:zelkor_predict:ensemble', '^zelkor_predict: ensemble\.Trees\(2\): model\.CutFeature', ...
             @() zelkor_predict(broken, T));
broken = ens;
broken.NumTrees = 8;
expect_error('zelkor:zelkor_predict:ensemble', 'NumTrees = 8', @() zelkor_predict(broken, T));
broken = rmfield(ens, 'Bounds');
expect_error('zelkor:zelkor_view:ensemble', 'lacks the field Bounds', @() zelkor_view(broken));
