function h = plot_ensemble(ens, X, y, args)
% zelkor_plot of an ensemble: its averaged class shares on a 2-D slice, as
% an image whose colour at each point mixes the classes' colours by their
% shares (white where no class has more than 1/K), the points on top.

% SPDX-License-Identifier: GPL-3.0-or-later
given = option_pairs(args, 'zelkor_plot', {'Features', 'Colors', 'At', 'Resolution'}, 4);
d = ens.NumFeatures;
classes = class_texts(ens.ClassNames);
K = numel(classes);
% The box in the units of X: the shifts' box, or under 'rank' the map's ends.
box = ens.Bounds;
if strcmp(ens.FeatureScaling, 'rank')
  for j = 1:d
    values = ens.Scaling(j).Values;
    if ~isempty(values)
      box(:, j) = [values(1); values(end)];
    end
  end
end
% By default the two features of most importance, ties to the first.
[~, rank] = sort(-ens.Importance);
features = sort(rank(1:min(d, 2)));
if isfield(given, 'Features')
  value = given.Features;
  if ~isnumeric(value) || numel(value) ~= min(d, 2) || any(value ~= round(value) | value < 1 | value > d) || ...
     (numel(value) == 2 && value(1) == value(2))
    error('zelkor:zelkor_plot:Features', 'zelkor_plot: Features must be %d distinct feature indices in 1..%d', ...
          min(d, 2), d);
  end
  features = double(value(:)');
end
colors = class_colors(K);
if isfield(given, 'Colors')
  colors = given.Colors;
  if ~isnumeric(colors) || ~isequal(size(colors), [K 3]) || any(colors(:) < 0 | colors(:) > 1)
    error('zelkor:zelkor_plot:Colors', 'zelkor_plot: Colors must be %d x 3 RGB values in [0, 1], one row per class', K);
  end
end
steps = 200;
if isfield(given, 'Resolution')
  steps = given.Resolution;
  if ~isnumeric(steps) || ~isscalar(steps) || steps ~= round(steps) || steps < 2 || steps > 2000
    error('zelkor:zelkor_plot:Resolution', 'zelkor_plot: Resolution must be a whole number in 2..2000');
  end
end
if ~isempty(X) && (~isnumeric(X) || size(X, 2) ~= d)
  error('zelkor:zelkor_plot:X', 'zelkor_plot: X must be a numeric matrix of %d columns', d);
end
at = (box(1, :) + box(2, :)) / 2;
if ~isempty(X)
  for j = 1:d
    v = X(~isnan(X(:, j)), j);
    if ~isempty(v)
      at(j) = median(v);
    end
  end
end
if isfield(given, 'At')
  at = given.At;
  if ~isnumeric(at) || numel(at) ~= d || any(isnan(at(:)))
    error('zelkor:zelkor_plot:At', 'zelkor_plot: At must be 1 x %d values, one per feature', d);
  end
  at = double(at(:)');
end

% The grid of the slice, predicted by the ensemble.
axes_of = cell(1, 2);
for k = 1:numel(features)
  axes_of{k} = linspace(box(1, features(k)), box(2, features(k)), steps);
end
if numel(features) == 1
  axes_of{2} = [0 1];
end
[gx, gy] = meshgrid(axes_of{1}, axes_of{2});
G = repmat(at, numel(gx), 1);
G(:, features(1)) = gx(:);
if numel(features) == 2
  G(:, features(2)) = gy(:);
end
[~, score] = zelkor_predict(ens, G);
% Each class's colour by how far its share is above the even share, kept
% light enough for the points on top to show.
weight = 0.6 * max(score - 1 / K, 0) / max(1 - 1 / K, eps);
rgb = ones(numel(gx), 3);
for c = 1:K
  rgb = rgb - weight(:, c) * (1 - colors(c, :));
end
rgb = min(max(rgb, 0), 1);
image_rgb = reshape(rgb, [size(gx), 3]);

ax = gca();
held = ishold(ax);
hold(ax, 'on');
h.Axes = ax;
h.Features = features;
h.At = at;
h.Image = image('Parent', ax, 'XData', axes_of{1}([1 end]), 'YData', axes_of{2}([1 end]), 'CData', image_rgb);
set(ax, 'YDir', 'normal');
h.Points = [];
if ~isempty(X)
  if numel(features) == 1
    py = 0.5 * ones(size(X, 1), 1);
  else
    py = X(:, features(2));
  end
  dot = max(6, min(12, 12 * sqrt(1000 / size(X, 1))));
  if isempty(y)
    h.Points = plot(ax, X(:, features(1)), py, 'k.', 'MarkerSize', dot);
  else
    for c = 1:K
      on = label_is(y, ens.ClassNames, c);
      h.Points(c) = plot(ax, [X(on, features(1)); NaN], [py(on); NaN], '.', 'Color', colors(c, :), 'MarkerSize', dot);
    end
    h.Legend = legend(ax, h.Points, classes(:)', 'Location', 'northeastoutside', 'Interpreter', 'none');
  end
end
names = feature_names(ens);
span = box(2, features) - box(1, features);
span(span == 0) = 1;
if numel(features) == 2
  axis(ax, [box(1, features(1)), box(1, features(1)) + span(1), box(1, features(2)), box(1, features(2)) + span(2)]);
  ylabel(ax, names{features(2)}, 'Interpreter', 'none');
else
  axis(ax, [box(1, features(1)), box(1, features(1)) + span(1), 0, 1]);
end
xlabel(ax, names{features(1)}, 'Interpreter', 'none');
title(ax, sprintf('Averaged score of %d trees', ens.NumTrees));
if ~held
  hold(ax, 'off');
end
end

function on = label_is(y, names, c)
% The rows of y whose label is class c of names.
if iscell(y) || ischar(y)
  texts = cellstr(y);
  name = cellstr(names);
  on = strcmp(texts(:), name{c});
else
  on = double(y(:)) == double(names(c));
end
end
