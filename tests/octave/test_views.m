% The pictures of a tree: zelkor_view's graph of boxes and lines (and its
% text without the empty leaves), zelkor_plot's choice of features, its
% slice through the others, its names and legend; each drawn to a PNG that
% is read back.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function expect(condition, varargin)
  if ~condition
    error(varargin{:});
  end
end

function share = colour_share(file, rgb)
  % The share of the picture's pixels within 3 of the colour rgb (0..1).
  picture = double(imread(file));
  near = true(size(picture, 1), size(picture, 2));
  for c = 1:3
    near = near & abs(picture(:, :, c) - 255 * rgb(c)) <= 3;
  end
  share = mean(near(:));
end

function centre = box_centre(box)
  centre = [mean(get(box, 'XData')), mean(get(box, 'YData'))];
end

if isempty(getenv('DISPLAY'))
  % No display: gnuplot can still render to a file.
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
set(0, 'DefaultFigureVisible', 'off');
folder = tempname();
mkdir(folder);
blue = [0.10 0.20 0.65];
red = [0.70 0.10 0.10];

% ---- Graph: a box per node, the texts worked out by hand.
% x2 < 0.5 first, then petal_len < 0.5 below it: leaves 3 (class 0, one
% point), 4 (class 1, one point), 5 (class 0, two points).
X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];
model = zelkor_fit(X, [0; 0; 1; 0], 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1, 'Bounds', [0 0; 1 1], ...
                   'PredictorNames', {'petal_len', 'b'});
expect(isequal(model.CutFeature', [2 1 0 0 0]), 'the small tree is not the one worked out: cuts %s', ...
       mat2str(model.CutFeature'));
h = zelkor_view(model, 'Mode', 'graph');
expect(isequal(h.Nodes', 1:5) && numel(h.Boxes) == 5 && numel(h.Edges) == 4 && ~any(h.Collapsed), ...
       'graph: 5 boxes and 4 lines for 5 nodes');
expect(all(strcmp(get(h.Boxes, 'Type'), 'patch')) && all(strcmp(get(h.Edges, 'Type'), 'line')), ...
       'graph: boxes are patches, branches lines');
parents = [get(cell2mat(h.Texts), 'Parent'); get(h.Boxes, 'Parent'); get(h.Edges, 'Parent')];
expect(all(cell2mat(parents) == h.Axes), ...
       'graph: everything in one axes');
expected = {{'b < 0.5'}, {'petal_len < 0.5'}, {'class 0', 'counts 1 0'}, {'class 1', 'counts 0 1'}, ...
            {'class 0', 'counts 2 0'}};
for k = 1:5
  words = arrayfun(@(t) get(t, 'String'), h.Texts{k}, 'UniformOutput', false);
  expect(isequal(words(:)', expected{k}), 'graph: node %d shows "%s", not "%s"', k, strjoin(words, ' | '), ...
         strjoin(expected{k}, ' | '));
  centre = box_centre(h.Boxes(k));
  for t = h.Texts{k}'
    where = get(t, 'Position');
    expect(abs(where(1) - centre(1)) < 1e-9 && abs(where(2) - centre(2)) < 0.3, 'graph: text of node %d off its box', k);
  end
end
% The layout: leaves left to right in pre-order, each cut over its
% children, a level lower at each step.
c = cell2mat(arrayfun(@(b) box_centre(b), h.Boxes, 'UniformOutput', false));
expect(c(3, 1) < c(4, 1) && c(4, 1) < c(5, 1) && abs(c(2, 1) - (c(3, 1) + c(4, 1)) / 2) < 1e-9 && ...
       abs(c(1, 1) - (c(2, 1) + c(5, 1)) / 2) < 1e-9, 'graph: boxes placed otherwise: %s', mat2str(c));
expect(isequal(c(:, 2)', [0 -1 -2 -2 -1]), 'graph: levels %s', mat2str(c(:, 2)'));
% Each branch joins a cut's box to its child's.
ends = cell2mat(arrayfun(@(e) get(e, 'XData'), h.Edges, 'UniformOutput', false));
pairs = [1 2; 1 5; 2 3; 2 4];
expect(max(max(abs(sortrows(ends) - sortrows([c(pairs(:, 1), 1), c(pairs(:, 2), 1)])))) < 1e-9, ...
       'graph: branches join other boxes: %s', mat2str(ends));
% Leaves tinted by class: blue for class 0, red for class 1; cuts white.
faces = cell2mat(get(h.Boxes, 'FaceColor'));
tint0 = 0.75 + 0.25 * blue;
tint1 = 0.75 + 0.25 * red;
expect(isequal(faces([1 2], :), [1 1 1; 1 1 1]) && max(max(abs(faces([3 5], :) - [tint0; tint0]))) < 1e-12 && ...
       max(abs(faces(4, :) - tint1)) < 1e-12, 'graph: box colours %s', mat2str(faces, 3));
picture = fullfile(folder, 'graph.png');
print(h.Figure, '-dpng', '-r60', picture);
close(h.Figure);
expect(colour_share(picture, tint0) > 2 * colour_share(picture, tint1) && colour_share(picture, tint1) > 0.005 && ...
       colour_share(picture, [1 1 1]) > 0.5, 'graph: the PNG does not show two blue boxes and a red one on white');
% Into given axes.
fig = figure();
ax = axes('Parent', fig);
h = zelkor_view(model, 'Mode', 'graph', 'Parent', ax);
expect(h.Axes == ax && h.Figure == fig && numel(h.Boxes) == 5, 'graph: not drawn into the axes given');
close(fig);

% ---- Graph: collapse on a deep tree.
% 64 alternating stripes on [0, 1]: a full tree of depth 6 and 64 leaves.
X = ((0:127)' + 0.5) / 128;
deep = zelkor_fit(X, mod(floor(X * 64), 2), 'MaxCuts', 7, 'Penalty', 1, 'PenaltyWeight', 0, 'Bounds', [0; 1]);
expect(deep.NumLeaves == 64 && deep.Depth == 6, 'the deep tree has %d leaves, depth %d', deep.NumLeaves, deep.Depth);
% Default: collapsed at level 5, where 32 subtrees of 2 leaves make the
% bottom row (64 leaves at level 6 would be too many).
h = zelkor_view(deep, 'Mode', 'graph');
expect(h.Depth == 5 && numel(h.Boxes) == 63 && sum(h.Collapsed) == 32, ...
       'collapse: default depth %d, %d boxes, %d collapsed', h.Depth, numel(h.Boxes), sum(h.Collapsed));
for k = find(h.Collapsed)'
  first = get(h.Texts{k}(1), 'String');
  expect(strcmp(first, '2 leaves') && strcmp(get(h.Boxes(k), 'LineStyle'), '--'), ...
         'collapse: node %d shows "%s"', h.Nodes(k), first);
end
picture = fullfile(folder, 'collapsed.png');
print(h.Figure, '-dpng', '-r40', picture);
close(h.Figure);
expect(exist(picture, 'file') == 2, 'collapse: no PNG');
% Depth 2: 7 boxes, the 4 at level 2 of 16 leaves each.
h = zelkor_view(deep, 'Mode', 'graph', 'Depth', 2);
words = cellfun(@(t) get(t(1), 'String'), h.Texts(h.Collapsed), 'UniformOutput', false);
expect(numel(h.Boxes) == 7 && numel(h.Edges) == 6 && isequal(words, repmat({'16 leaves'}, 4, 1)), ...
       'collapse at 2: %d boxes, collapsed ones say %s', numel(h.Boxes), strjoin(words, ', '));
close(h.Figure);
% Depth Inf: every node.
h = zelkor_view(deep, 'Mode', 'graph', 'Depth', Inf);
expect(numel(h.Boxes) == 127 && ~any(h.Collapsed), 'collapse: Depth Inf draws %d boxes', numel(h.Boxes));
close(h.Figure);
% The text takes the same option.
text = zelkor_view(deep, 'Depth', 1);
lines = regexp(strtrim(text), '\n', 'split');
expect(numel(lines) == 4 && ~isempty(strfind(lines{1}, 'shown to depth 1')) && ...
       numel(strfind(text, 'subtree of 32 leaves, not shown')) == 2, 'text at depth 1:\n%s', text);

% ---- Text: HideEmpty drops exactly the empty leaves.
% Two points close to 0: the dyadic cuts leave [0.25, 0.5) and [0.5, 1]
% without points.
model = zelkor_fit([0.1; 0.2], {'a'; 'b'}, 'MaxCuts', 3, 'Penalty', 1, 'PenaltyWeight', 0.01, 'Bounds', [0; 1]);
empty = find(model.CutFeature == 0 & model.Label < 0);
expect(numel(empty) == 2, 'the tree with empty leaves has %d of them', numel(empty));
full = regexp(strtrim(zelkor_view(model)), '\n', 'split');
kept = regexp(strtrim(zelkor_view(model, 'HideEmpty', true)), '\n', 'split');
index = cellfun(@(s) sscanf(s, '%d', 1), full(2:end));
dropped = ~cellfun(@isempty, regexp(full(2:end), '  leaf  class -  ', 'once'));
expect(isequal(sort(index(dropped)), empty'), 'HideEmpty: the empty leaves are not the lines "leaf  class -"');
expect(isequal(kept(2:end), full([false, ~dropped])), 'HideEmpty: the other lines differ or moved');
expect(strcmp(kept{1}, [full{1} '; 2 empty leaves not shown']), 'HideEmpty: first line %s', kept{1});
expect(isequal(zelkor_view(model, 'HideEmpty', false), zelkor_view(model)), 'HideEmpty false changes the text');
h = zelkor_view(model, 'Mode', 'graph', 'HideEmpty', true);
expect(isempty(intersect(h.Nodes, empty)) && numel(h.Nodes) == numel(model.CutFeature) - 2, ...
       'HideEmpty: the graph shows nodes %s', mat2str(h.Nodes'));
close(h.Figure);
% Named features in the text; default names leave it as it was.
named = zelkor_fit([0.1; 0.2], {'a'; 'b'}, 'MaxCuts', 3, 'Penalty', 1, 'PenaltyWeight', 0.01, 'Bounds', [0; 1], ...
                   'PredictorNames', {'length'});
expect(strcmp(zelkor_view(named), strrep(zelkor_view(model), 'x1', 'length')), 'text: not named by PredictorNames');

% ---- Plot: the features cut most, a slice through the others.
rand('state', 3);
X = rand(400, 3);
y = double(xor(X(:, 1) > 0.5, mod(floor(X(:, 3) * 4), 2)) | (X(:, 2) > 0.5 & X(:, 1) > 0.75));
classes = {'cat'; 'dog'};
model = zelkor_fit(X, classes(y + 1), 'MaxCuts', [2 2 2], 'Penalty', 1, 'PenaltyWeight', 0.001, ...
                   'Bounds', [0 0 0; 1 1 1], 'PredictorNames', {'weight', 'age', 'height'});
cuts = accumarray(model.CutFeature(model.CutFeature > 0), 1, [3 1])';
expect(isequal(cuts, [5 2 4]), 'the sliced tree cuts each feature %s times', mat2str(cuts));
fig = figure();
h = zelkor_plot(model, X, classes(y + 1));
expect(isequal(h.Features, [1 3]), 'plot: features %s, not the most cut [1 3]', mat2str(h.Features));
expect(strcmp(get(get(h.Axes, 'XLabel'), 'String'), 'weight') && strcmp(get(get(h.Axes, 'YLabel'), 'String'), 'height'), ...
       'plot: axes not named by PredictorNames');
expect(isequal(get(h.Legend, 'String'), {'cat', 'dog'}), 'plot: legend %s', strjoin(get(h.Legend, 'String'), ', '));
expect(abs(h.At(2) - median(X(:, 2))) < 1e-12, 'plot: the slice is not at the median of age');
expect(all(cellfun(@(s) s >= 10, get(h.Points, 'MarkerSize'))), 'plot: markers too small');
% The slice at age = 0.7: the leaves whose cells hold it, and no other.
% They tile the plane: their areas add up to the box, and the leaf found
% at each point of a grid is one of them.
for at = [0.7 0.3]
  clf(fig);
  h = zelkor_plot(model, X, classes(y + 1), 'At', [NaN at NaN]);
  holding = find(model.CutFeature == 0 & model.CellLower(:, 2) <= at & at < model.CellUpper(:, 2));
  expect(numel(h.Leaves) == numel(holding) && isequal(sort(h.LeafNodes), holding), ...
         'slice at %g: %d patches for %d leaves', at, numel(h.Leaves), numel(holding));
  expect(numel(findobj(h.Axes, 'Type', 'patch')) == numel(holding), 'slice at %g: other patches drawn', at);
  area = 0;
  for k = 1:numel(h.Leaves)
    v = get(h.Leaves(k), 'Vertices');
    node = h.LeafNodes(k);
    lo = model.CellLower(node, [1 3]);
    hi = model.CellUpper(node, [1 3]);
    expect(isequal(v, [lo; hi(1), lo(2); hi; lo(1), hi(2)]), ...
           'slice at %g: patch %d is not the cell of node %d', at, k, node);
    area = area + prod(max(v) - min(v));
  end
  expect(abs(area - 1) < 1e-12, 'slice at %g: the rectangles cover %g of the unit square', at, area);
  [g1, g3] = meshgrid(((0:63) + 0.5) / 64);
  [~, ~, found] = zelkor_predict(model, [g1(:), at * ones(numel(g1), 1), g3(:)]);
  expect(all(ismember(found, h.LeafNodes)), 'slice at %g: a leaf the prediction finds is not drawn', at);
  expect(~isempty(strfind(get(get(h.Axes, 'Title'), 'String'), sprintf('Slice at age = %g', at))), ...
         'slice at %g: title %s', at, get(get(h.Axes, 'Title'), 'String'));
end
picture = fullfile(folder, 'slice.png');
print(fig, '-dpng', '-r50', picture);
expect(colour_share(picture, 0.7 + 0.3 * blue) > 0.05 && colour_share(picture, 0.7 + 0.3 * red) > 0.05, ...
       'slice: the PNG does not show both classes'' leaves');
% Beyond the bounds the slice is taken at the nearest face.
clf(fig);
h = zelkor_plot(model, [], [], 'At', [0 5 0]);
expect(isequal(h.At, [0 1 0]) && isequal(sort(h.LeafNodes), ...
       find(model.CutFeature == 0 & model.CellUpper(:, 2) == 1)), 'slice beyond the bounds: At %s', mat2str(h.At));
% Other features plotted: the slice goes through weight.
clf(fig);
h = zelkor_plot(model, X, classes(y + 1), 'Features', [2 3], 'At', [0.8 0 0]);
expect(isequal(sort(h.LeafNodes), find(model.CutFeature == 0 & model.CellLower(:, 1) <= 0.8 & 0.8 < model.CellUpper(:, 1))), ...
       'slice through weight: leaves %s', mat2str(h.LeafNodes'));
expect(strcmp(get(get(h.Axes, 'XLabel'), 'String'), 'age'), 'slice through weight: x axis not age');

% ---- Plot without data: the partition, coloured by class, with the legend.
clf(fig);
h = zelkor_plot(model);
expect(isempty(h.Points) && numel(h.Leaves) > 1 && isequal(h.At, [0.5 0.5 0.5]), ...
       'plot without data: %d leaves, At %s', numel(h.Leaves), mat2str(h.At));
predicted = zelkor_predict(model, [(model.CellLower(h.LeafNodes, 1) + model.CellUpper(h.LeafNodes, 1)) / 2, ...
                                   0.5 * ones(numel(h.LeafNodes), 1), ...
                                   (model.CellLower(h.LeafNodes, 3) + model.CellUpper(h.LeafNodes, 3)) / 2]);
faces = cell2mat(get(h.Leaves, 'FaceColor'));
tints = [0.7 + 0.3 * blue; 0.7 + 0.3 * red];
expect(max(max(abs(faces - tints(1 + strcmp(predicted, 'dog'), :)))) < 1e-12, 'plot without data: leaves coloured otherwise');
expect(isequal(get(h.Legend, 'String'), {'cat', 'dog'}), 'plot without data: legend %s', strjoin(get(h.Legend, 'String'), ', '));
picture = fullfile(folder, 'partition.png');
print(fig, '-dpng', '-r50', picture);
expect(colour_share(picture, tints(1, :)) > 0.05 && colour_share(picture, tints(2, :)) > 0.05, ...
       'plot without data: the PNG does not show both classes'' leaves');
close(fig);

% ---- Plot: the default features, ties and one feature.
rand('state', 5);
X = rand(300, 3);
fig = figure();
for pair = [1 3; 2 3; 1 2]'
  % A corner along the two features of pair: one cut each, a tie, and the
  % third not cut.
  y = double(X(:, pair(1)) > 0.5 & X(:, pair(2)) > 0.5);
  model = zelkor_fit(X, y, 'MaxCuts', [1 1 1], 'Penalty', 1, 'PenaltyWeight', 0.01, 'Bounds', [0 0 0; 1 1 1]);
  clf(fig);
  h = zelkor_plot(model, X, y);
  expect(isequal(h.Features, pair'), 'plot: features %s for a tree cutting %s', mat2str(h.Features), mat2str(pair'));
  expect(numel(h.Leaves) == model.NumLeaves, 'plot: a tree cutting only the plotted features shows %d of %d leaves', ...
         numel(h.Leaves), model.NumLeaves);
  expect(isempty(strfind(get(get(h.Axes, 'Title'), 'String'), 'Slice')), 'plot: a slice where nothing else is cut');
end
% Three features cut once each: the first two.
y = double(X(:, 1) > 0.5 & X(:, 2) > 0.5 & X(:, 3) > 0.5);
model = zelkor_fit(X, y, 'MaxCuts', [1 1 1], 'Penalty', 1, 'PenaltyWeight', 0.001, 'Bounds', [0 0 0; 1 1 1]);
clf(fig);
h = zelkor_plot(model, X, y);
expect(isequal(accumarray(model.CutFeature(model.CutFeature > 0), 1, [3 1])', [1 1 1]) && isequal(h.Features, [1 2]), ...
       'plot: a three-way tie gives %s', mat2str(h.Features));
% One feature: bands, the classes on rows of their own.
model = zelkor_fit(X(:, 1), y, 'MaxCuts', 1, 'Penalty', 1, 'PenaltyWeight', 0.01, 'Bounds', [0; 1]);
clf(fig);
h = zelkor_plot(model, X(:, 1), y);
expect(isequal(h.Features, 1) && numel(h.Leaves) == model.NumLeaves && strcmp(get(get(h.Axes, 'XLabel'), 'String'), 'x1'), ...
       'plot of one feature');
close(fig);

% ---- The new options' errors.
model = zelkor_fit([0.1 0.2 0.3; 0.9 0.8 0.7], [0; 1], 'MaxCuts', [1 1 1]);
fig = figure();
calls = {
  @() zelkor_view(model, 'Mode', 'tree'),              'zelkor:zelkor_view:Mode',          'Mode must be ''text'' or ''graph'''
  @() zelkor_view(model, 'Depth', -1),                 'zelkor:zelkor_view:Depth',         'Depth must be a whole number'
  @() zelkor_view(model, 'Depth', 1.5),                'zelkor:zelkor_view:Depth',         'Depth must be a whole number'
  @() zelkor_view(model, 'HideEmpty', 'yes'),          'zelkor:zelkor_view:HideEmpty',     'HideEmpty must be true or false'
  @() zelkor_view(model, 'Mode', 'graph', 'Parent', fig), 'zelkor:zelkor_view:Parent',     'Parent must be the handle of axes'
  @() zelkor_view(model, 'Parent', gca()),             'zelkor:zelkor_view:Parent',        'Parent is for ''Mode'', ''graph'''
  @() zelkor_view(model, 'Size', 1),                   'zelkor:zelkor_view:unknownOption', 'unknown option ''Size'''
  @() zelkor_view(model, 'Mode'),                      'zelkor:zelkor_view:options',       'name, value pairs'
  @() zelkor_plot(model, [], [], 'At', [1 2]),         'zelkor:zelkor_plot:At',            'At must be a real 1 x 3 vector'
  @() zelkor_plot(model, [], [], 'At', [1 NaN 1], 'Features', [1 3]), 'zelkor:zelkor_plot:At',            'not NaN, for each feature not plotted'
};
for k = 1:size(calls, 1)
  try
    calls{k, 1}();
    failure = [];
  catch failure
  end
  expect(~isempty(failure) && strcmp(failure.identifier, calls{k, 2}) && strncmp(failure.message, ...
         strtok(calls{k, 2}(8:end), ':'), numel(strtok(calls{k, 2}(8:end), ':'))) && ...
         ~isempty(strfind(failure.message, calls{k, 3})), 'error %d: expected %s "%s"', k, calls{k, 2}, calls{k, 3});
end
close(fig);

confirm_recursive_rmdir(false);
rmdir(folder, 's');
