function h = zelkor_plot(model, X, y, varargin)
%ZELKOR_PLOT  Draw the leaves of a tree from zelkor_fit, coloured by class.
%
%  zelkor_plot(model)
%  zelkor_plot(model, X, y)
%  zelkor_plot(model, X, y, name, value, ...)
%  h = zelkor_plot(...)
%
%  Draws the leaves' cells as rectangles over two features, each filled
%  with a light tint of the colour of the class the leaf predicts (grey
%  where no node on the path has a class), and the observations X on top,
%  as dots in the full colour of their label y (black without y; 12
%  points wide, down to 6 for more than 1000 rows). The axes are
%  named by model.PredictorNames, and a legend names the classes (by their
%  points when y is given, else by the leaves drawn). With one feature the
%  cells are bands and each class's points lie on a line of their own.
%  Without X the picture is the partition alone. Draws into the current
%  axes (gca), keeping what they hold, so the picture can be combined with
%  other plots.
%
%  An ensemble from zelkor_ensemble is drawn as its averaged score on the
%  2-D slice of 'At': an image of 'Resolution' x 'Resolution' points (200
%  by default), each coloured by the classes' colours, lightened, mixed by
%  how far their averaged shares exceed 1/K (white where none does), the
%  points on top. Its default Features are the two of most importance
%  (ens.Importance); h holds Axes, Features, At, Image, Points and (with
%  y) Legend.
%
%  Which leaves: when the tree also cuts features other than the two
%  plotted, the picture is a slice of the partition: those features are
%  held at the values of 'At', and only the leaves whose cells hold them
%  are drawn, so each point of the picture lies in exactly one rectangle,
%  the leaf zelkor_predict finds there. A value at a cut belongs to the
%  upper cell (x < v goes lower), and values beyond the bounds are taken at
%  the nearest face, as in prediction. The title says where the slice is
%  and how many leaves it shows. The points of X are all drawn, whatever
%  their other features.
%
%  INPUTS
%    model  a model from zelkor_fit.
%    X      m x d observations in the units the model was fitted in
%           (optional; [] for none).
%    y      their m labels, of the model's class names (optional).
%
%  OPTIONS
%    'Features'  [i j], the two features on the horizontal and vertical
%                axes. Default: the two the tree cuts most often (nodes
%                cut along them), a tie going to the feature first in
%                order, shown in feature order; 1 for a model of one
%                feature.
%    'At'        a 1 x d vector, the values of the features not plotted
%                (its entries for the plotted features are ignored).
%                Default: the medians of the rows of X (NaN left out),
%                else the middles of model.Bounds.
%    'Colors'    K x 3 RGB colours, one per class, for the points; the
%                leaves get the same colours lightened. Default: blue, red,
%                then further distinct colours.
%
%  OUTPUT
%    h  a struct of graphics handles and what they show: h.Leaves, one
%       patch per leaf drawn (its cell's corners lower-left, lower-right,
%       upper-right, upper-left), h.LeafNodes their rows in the model's
%       node arrays; h.Points, one line per class (1 x K; one line in all
%       when y is not given, none when X is not given); h.Legend; h.Axes;
%       h.Features, the features plotted; h.At, the slice used (1 x d,
%       held in the bounds).
%
%  EXAMPLE
%    X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];  y = [0; 0; 1; 0];
%    model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, ...
%                       'PenaltyWeight', 0.1, 'Bounds', [0 0; 1 1]);
%    h = zelkor_plot(model, X, y);
%    get(h.Legend, 'String')   % the class names: 0 and 1
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, zelkor_loss, zelkor_view, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 1
  error('zelkor:zelkor_plot:nargin', 'zelkor_plot: needs a model: zelkor_plot(model, X, y)');
end
check_model(model, 'zelkor_plot');
if nargin < 2
  X = [];
end
if nargin < 3
  y = [];
end
if isfield(model, 'Trees')
  h = plot_ensemble(model, X, y, varargin);
  return;
end
d = model.NumFeatures;
K = size(model.ClassCounts, 2);
if nargin < 2
  X = [];
end
if nargin < 3
  y = [];
end
o = read_options(varargin, model);
[X, code] = read_data(model, X, y);
features = o.Features;
names = feature_names(model);
classes = class_texts(model.ClassNames);

% The slice: the other features at o.At, or the medians of X, or the
% middles of the bounds; held in the bounds as predictions are.
at = (model.Bounds(1, :) + model.Bounds(2, :)) / 2;
if ~isempty(X)
  for j = 1:d
    v = X(~isnan(X(:, j)), j);
    if ~isempty(v)
      at(j) = median(v);
    end
  end
end
if ~isempty(o.At)
  at = o.At;
end
at = min(max(at, model.Bounds(1, :)), model.Bounds(2, :));
others = setdiff(1:d, features);
leaves = find(model.CutFeature == 0);
inside = true(numel(leaves), 1);
for j = others
  lo = model.CellLower(leaves, j);
  hi = model.CellUpper(leaves, j);
  inside = inside & lo <= at(j) & (at(j) < hi | (at(j) == hi & hi >= model.Bounds(2, j)));
end
leaves = leaves(inside);
sliced = others(any(model.CutFeature(:) == others, 1));   % the other features the tree cuts

ax = gca();
held = ishold(ax);
hold(ax, 'on');
if numel(features) == 1
  bounds = [model.Bounds(:, features), [0; 1]];
  lower = [model.CellLower(leaves, features), zeros(numel(leaves), 1)];
  upper = [model.CellUpper(leaves, features), ones(numel(leaves), 1)];
else
  bounds = model.Bounds(:, features);
  lower = model.CellLower(leaves, features);
  upper = model.CellUpper(leaves, features);
end
label = effective_labels(model);
tint = [0.7 + 0.3 * o.Colors; 0.85 0.85 0.85];
colour_of = label(leaves) + 1;
colour_of(colour_of == 0) = K + 1;
h.Axes = ax;
h.Features = features;
h.At = at;
h.LeafNodes = leaves;
h.Leaves = [];   % grows from [] to hold each host's kind of handle
for k = 1:numel(leaves)
  h.Leaves(k, 1) = patch('Parent', ax, 'XData', [lower(k, 1); upper(k, 1); upper(k, 1); lower(k, 1)], ...
                         'YData', [lower(k, 2); lower(k, 2); upper(k, 2); upper(k, 2)], ...
                         'FaceColor', tint(colour_of(k), :), 'EdgeColor', [0.35 0.35 0.35]);
end

h.Points = [];
if ~isempty(X)
  if numel(features) == 1 && isempty(code)
    py = 0.5 * ones(size(X, 1), 1);
  elseif numel(features) == 1
    py = (code + 0.5) / K;
  else
    py = X(:, features(2));
  end
  px = X(:, features(1));
  % Dots of 12 points, smaller for many rows, so that they do not pile up.
  dot = max(6, min(12, 12 * sqrt(1000 / size(X, 1))));
  if isempty(code)
    h.Points = plot(ax, px, py, 'k.', 'MarkerSize', dot);
  else
    for k = 1:K
      on = code == k - 1;
      h.Points(k) = plot(ax, [px(on); NaN], [py(on); NaN], '.', 'Color', o.Colors(k, :), 'MarkerSize', dot);
    end
  end
end

% The legend names the classes: by their points when y is given, else by
% the leaves of each class drawn.
if ~isempty(code)
  entries = h.Points;
  words = classes(:)';
else
  entries = [];
  words = {};
  for k = 1:K + 1
    first = find(colour_of == k, 1);
    if ~isempty(first)
      entries(end + 1) = h.Leaves(first); %#ok<AGROW>
      if k <= K
        words{end + 1} = classes{k}; %#ok<AGROW>
      else
        words{end + 1} = 'no class'; %#ok<AGROW>
      end
    end
  end
end
h.Legend = legend(ax, entries, words, 'Location', 'northeastoutside', 'Interpreter', 'none');
try
  set(h.Legend, 'AutoUpdate', 'off');   % later plots into the axes stay out of it
catch
end

span = bounds(2, :) - bounds(1, :);
span(span == 0) = 1;
axis(ax, [bounds(1, 1), bounds(1, 1) + span(1), bounds(1, 2), bounds(1, 2) + span(2)]);
xlabel(ax, names{features(1)}, 'Interpreter', 'none');
if numel(features) == 1
  ylabel(ax, 'class');
  set(ax, 'YTick', ((1:K) - 0.5) / K, 'YTickLabel', classes);
else
  ylabel(ax, names{features(2)}, 'Interpreter', 'none');
end
if isempty(sliced)
  title(ax, sprintf('Decision tree: %d leaves, depth %d', model.NumLeaves, model.Depth));
else
  parts = arrayfun(@(j) sprintf('%s = %.4g', names{j}, at(j)), sliced, 'UniformOutput', false);
  title(ax, sprintf('Slice at %s: %d of the %d leaves', strjoin(parts, ', '), numel(leaves), model.NumLeaves), ...
        'Interpreter', 'none');
end
if ~held
  hold(ax, 'off');
end
if nargout == 0
  clear('h');
end
end

function o = read_options(args, model)
given = option_pairs(args, 'zelkor_plot', {'Features', 'Colors', 'At'}, 4);
d = model.NumFeatures;
K = size(model.ClassCounts, 2);
% By default the two features with the most cuts, ties to the first.
cuts = accumarray(model.CutFeature(model.CutFeature > 0), 1, [d 1])';
[~, rank] = sort(-cuts);
o.Features = sort(rank(1:min(d, 2)));
o.Colors = class_colors(K);
o.At = [];
if isfield(given, 'Features')
  value = given.Features;
  if ~isnumeric(value) || ~any(numel(value) == [1 2]) || numel(value) ~= min(d, 2) || ...
     any(value ~= round(value) | value < 1 | value > d) || (numel(value) == 2 && value(1) == value(2))
    error('zelkor:zelkor_plot:Features', 'zelkor_plot: Features must be %d distinct feature indices in 1..%d', ...
          min(d, 2), d);
  end
  o.Features = double(value(:)');
end
if isfield(given, 'Colors')
  value = given.Colors;
  if ~isnumeric(value) || ~isequal(size(value), [K 3]) || any(value(:) < 0 | value(:) > 1)
    error('zelkor:zelkor_plot:Colors', 'zelkor_plot: Colors must be %d x 3 RGB values in [0, 1]', K);
  end
  o.Colors = double(value);
end
if isfield(given, 'At')
  value = given.At;
  if ~(isnumeric(value) || islogical(value)) || ~isreal(value) || numel(value) ~= d
    error('zelkor:zelkor_plot:At', 'zelkor_plot: At must be a real 1 x %d vector, a value for each feature', d);
  end
  o.At = double(value(:)');
end
if ~isempty(o.At) && any(isnan(o.At(setdiff(1:d, o.Features))))
  error('zelkor:zelkor_plot:At', 'zelkor_plot: At must give a value, not NaN, for each feature not plotted');
end
end

function [X, code] = read_data(model, X, y)
% The observations as doubles and their 0-based classes ([] without y).
code = [];
if isempty(X)
  X = [];
  return;
end
d = model.NumFeatures;
if ~(isnumeric(X) || islogical(X)) || ~isreal(X) || ndims(X) ~= 2 || size(X, 2) ~= d
  error('zelkor:zelkor_plot:X', 'zelkor_plot: X must be a real m x %d matrix', d);
end
X = double(X);
if isempty(y)
  return;
end
names = model.ClassNames;
if ischar(names)
  ok = ischar(y) && size(y, 1) == size(X, 1) && size(y, 2) == size(names, 2);
  if ok
    [ok, where] = ismember(y, names, 'rows');
  end
elseif iscell(names)
  ok = iscellstr(y) && numel(y) == size(X, 1);
  if ok
    [ok, where] = ismember(y(:), names);
  end
else
  ok = (isnumeric(y) || islogical(y)) && numel(y) == size(X, 1);
  if ok
    [ok, where] = ismember(double(y(:)), names);
  end
end
if ~all(ok)
  error('zelkor:zelkor_plot:y', 'zelkor_plot: y must hold one label per row of X, each one of model.ClassNames');
end
code = where(:) - 1;
end

function label = effective_labels(model)
% The class each node predicts: its own, or its nearest ancestor's. Walks
% the tree a level at a time.
label = model.Label;
level = 1;
while ~isempty(level)
  cut = level(model.CutFeature(level) > 0);
  level = reshape(model.Children(cut, :), [], 1);
  inherited = [label(cut); label(cut)];
  none = model.Label(level) < 0;
  label(level(none)) = inherited(none);
end
end

%!test
%! if isempty(getenv('DISPLAY'))
%!   warning('off', 'Octave:gnuplot-graphics');
%!   graphics_toolkit('gnuplot');
%! end
%! fig = figure('Visible', 'off');
%! unwind_protect
%!   X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];
%!   model = zelkor_fit(X, [0; 0; 1; 0], 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1);
%!   h = zelkor_plot(model, X, [0; 0; 1; 0]);
%!   assert(numel(h.Leaves), model.NumLeaves);
%!   assert(numel(h.Points), 2);
%! unwind_protect_cleanup
%!   close(fig);
%! end_unwind_protect
%!error <Features must be 2 distinct feature indices> zelkor_plot(zelkor_fit([0 1; 1 0], [0; 1]), [], [], 'Features', [1 1])
