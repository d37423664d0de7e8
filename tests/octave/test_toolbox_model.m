% End-to-end: a model from zelkor_fit kept in a file and read back, shown as
% text by zelkor_view and drawn by zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function expect(condition, varargin)
  if ~condition
    error(varargin{:});
  end
end

rand('state', 17);
folder = tempname();
mkdir(folder);

% ---- Save and load in every format: the same struct, the same predictions.
X = [2 + 3 * rand(150, 2), rand(150, 1)];
T = [2 + 3 * rand(40, 2), rand(40, 1)];
kinds = {floor(3 * rand(150, 1)) * 10, {'no'; 'yes'; 'maybe'}, ['lo '; 'mid'; 'hi ']};
for k = 1:numel(kinds)
  y = kinds{k};
  if ~isnumeric(y)
    pick = floor(3 * rand(150, 1)) + 1;
    if iscell(y)
      y = y(pick);
    else
      y = y(pick, :);
    end
  end
  model = zelkor_fit(X, y, 'MaxCuts', [3 3 1], 'Mode', 2, 'Penalty', 3, 'PenaltyWeight', [0.1 0.2 0.3]);
  [label, score, node] = zelkor_predict(model, T);
  for format = {'-v7', '-v6', '-mat', '-text', '-binary'}
    file = fullfile(folder, 'model.dat');
    save(format{1}, file, 'model');
    loaded = load(file);
    expect(isequal(loaded.model, model), 'save %s: the loaded model differs (labels of kind %d)', format{1}, k);
    [label2, score2, node2] = zelkor_predict(loaded.model, T);
    expect(isequal(label2, label) && isequal(score2, score) && isequal(node2, node), ...
           'save %s: the loaded model predicts otherwise (labels of kind %d)', format{1}, k);
  end
end

% ---- The view of small trees, worked out by hand.
% Two points, one per class, bounds [0 10; 1 20], cuts along x2 only: the
% whole box as a leaf misclassifies 0.5, the cut at x2 = 15 costs nothing.
model = zelkor_fit([0.2 12; 0.7 18], {'a'; 'b'}, 'MaxCuts', [0 1], 'Penalty', 1, 'PenaltyWeight', 0, ...
                   'Bounds', [0 10; 1 20]);
expected = sprintf(['Decision tree of 2 leaves, depth 1, on 2 features; classes a b\n' ...
                    '1  whole box  x2 < 15: node 2, else node 3  class a  counts 1 1\n' ...
                    '  2  10 <= x2 < 15  leaf  class a  counts 1 0\n' ...
                    '  3  15 <= x2 <= 20  leaf  class b  counts 0 1\n']);
text = zelkor_view(model);
expect(strcmp(text, expected), 'view of two points:\n%s', text);
printed = evalc('zelkor_view(model)');
expect(strcmp(printed, expected), 'view without an output prints the same text:\n%s', printed);

% zelkor_core's example: [0, 0.5) and [0.75, 1] predict 0, [0.5, 0.75) 1;
% node 3 holds one point of each class at equal weight, so it is labelled 0.
model = zelkor_fit([0.1; 0.3; 0.6; 0.9], [0; 0; 1; 0], 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1, ...
                   'Bounds', [0; 1]);
expected = sprintf(['Decision tree of 3 leaves, depth 2, on 1 feature; classes 0 1\n' ...
                    '1  whole box  x1 < 0.5: node 2, else node 3  class 0  counts 3 1\n' ...
                    '  2  0 <= x1 < 0.5  leaf  class 0  counts 2 0\n' ...
                    '  3  0.5 <= x1 <= 1  x1 < 0.75: node 4, else node 5  class 0  counts 1 1\n' ...
                    '    4  0.5 <= x1 < 0.75  leaf  class 1  counts 0 1\n' ...
                    '    5  0.75 <= x1 <= 1  leaf  class 0  counts 1 0\n']);
text = zelkor_view(model);
expect(strcmp(text, expected), 'view of zelkor_core''s example:\n%s', text);

% Zero weights: a cut would cost two leaves, so the root stays a leaf, and
% as a cell without weight it has no class.
model = zelkor_fit([0.2; 0.7], [5; 6], 'MaxCuts', 1, 'Penalty', 1, 'PenaltyWeight', 0.1, 'Weights', [0 0]);
text = zelkor_view(model);
expected = sprintf('Decision tree of 1 leaf, depth 0, on 1 feature; classes 5 6\n1  whole box  leaf  class -  counts 1 1\n');
expect(strcmp(text, expected), 'view of a tree without a class:\n%s', text);

% A depth budget is kept in the model and shown after the depth; a model
% older than the field has none, and predicts and shows as before.
model = zelkor_fit([0.1; 0.3; 0.6; 0.9], [0; 0; 1; 0], 'MaxCuts', 2, 'MaxDepth', 2, 'Penalty', 1, ...
                   'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
text = zelkor_view(model);
expect(strncmp(text, 'Decision tree of 3 leaves, depth 2 (budget 2), on 1 feature; classes 0 1', 72), ...
       'view of a budget:\n%s', text);
old = rmfield(model, 'MaxDepth');
expect(isequal(zelkor_predict(old, [0.55; 0.8]), zelkor_predict(model, [0.55; 0.8])), ...
       'a model without MaxDepth predicts otherwise');
expect(strcmp(zelkor_view(old), strrep(text, ' (budget 2)', '')), 'view of a model without MaxDepth');
broken = model;
broken.MaxDepth = 1;
try
  zelkor_predict(broken, 0.5);
  error('a model deeper than its MaxDepth is accepted');
catch failure
  expect(strcmp(failure.identifier, 'zelkor:zelkor_predict:model') && ~isempty(strfind(failure.message, 'MaxDepth')), ...
         'a model deeper than its MaxDepth: %s', failure.message);
end

% ---- The plot: leaves and points in the current axes, written to a PNG.
if isempty(getenv('DISPLAY'))
  % No display: gnuplot can still render to a file.
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
fig = figure('Visible', 'off');
X = rand(200, 3);
sides = {'left'; 'right'};
y = sides(1 + (X(:, 1) + 0.3 * X(:, 3) > 0.6));
model = zelkor_fit(X, y, 'MaxCuts', [3 2 2]);
earlier = plot([0 1], [1 0], 'k-');
h = zelkor_plot(model, X, y, 'Features', [1 3]);
expect(ishandle(earlier) && h.Axes == gca(), 'plot: draws into the current axes and keeps what they hold');
% The slice at x2 = h.At(2), the median of the data: the leaves whose
% cells hold it, one rectangle each, its cell.
expect(abs(h.At(2) - median(X(:, 2))) < 1e-12, 'plot: the slice is not at the median of x2');
leaves = find(model.CutFeature == 0 & model.CellLower(:, 2) <= h.At(2) & h.At(2) < model.CellUpper(:, 2));
expect(numel(h.Leaves) == numel(leaves) && isequal(sort(h.LeafNodes), leaves), 'plot: the leaves drawn are not the slice''s');
for k = 1:numel(h.Leaves)
  vertices = get(h.Leaves(k), 'Vertices');
  expect(isequal(vertices(1, :), model.CellLower(h.LeafNodes(k), [1 3])) && ...
         isequal(vertices(3, :), model.CellUpper(h.LeafNodes(k), [1 3])), 'plot: rectangle %d is not its leaf''s cell', k);
end
% Each leaf is coloured by the class it predicts (its own, or an ancestor's
% for an empty leaf): colours and predictions at the cells' centres in the
% slice group the leaves alike.
centres = (model.CellLower(h.LeafNodes, :) + model.CellUpper(h.LeafNodes, :)) / 2;
centres(:, 2) = h.At(2);
predicted = zelkor_predict(model, centres);
[~, ~, by_colour] = unique(cell2mat(get(h.Leaves, 'FaceColor')), 'rows');
[~, ~, by_class] = unique(predicted);
expect(numel(unique(by_class)) == 2 && isequal(by_colour, by_class), 'plot: leaves coloured otherwise than they predict');
for k = 1:2
  on = strcmp(y, model.ClassNames{k});
  expect(isequaln(get(h.Points(k), 'XData'), [X(on, 1); NaN]'), 'plot: points of class %d', k);
end
cut_x2 = any(model.CutFeature == 2);
expect(cut_x2 == ~isempty(strfind(get(get(h.Axes, 'Title'), 'String'), 'Slice at x2 = ')), ...
       'plot: the title says where the slice is exactly when the tree cuts x2');
picture = fullfile(folder, 'plot.png');
print(fig, '-dpng', '-r50', picture);
close(fig);
fid = fopen(picture, 'r');
expect(fid >= 0, 'plot: no PNG written');
magic = fread(fid, 8, 'uint8')';
fclose(fid);
expect(isequal(magic, [137 80 78 71 13 10 26 10]), 'plot: the file written is not a PNG');

confirm_recursive_rmdir(false);
rmdir(folder, 's');
