function h = zelkor_plot(model, X, y, varargin)
%ZELKOR_PLOT  Draw the leaves of a tree from zelkor_fit, coloured by class.
%
%  zelkor_plot(model)
%  zelkor_plot(model, X, y)
%  zelkor_plot(model, X, y, name, value, ...)
%  h = zelkor_plot(...)
%
%  Draws every leaf's cell as a rectangle, filled with a light tint of the
%  colour of the class the leaf predicts (grey where no node on the path
%  has a class), and the observations X on top, in the full colour of their
%  label y. With one feature the cells are bands and each class's points
%  lie on a line of their own. With more than two features it draws the
%  projection of the leaves onto the two features chosen, so cells may
%  overlap; the title says so. Draws into the current axes (gca), keeping
%  what they hold, so the picture can be combined with other plots.
%
%  INPUTS
%    model  a model from zelkor_fit.
%    X      m x d observations in the units the model was fitted in
%           (optional; [] for none).
%    y      their m labels, of the model's class names (optional).
%
%  OPTIONS
%    'Features'  [i j], the two features on the horizontal and vertical
%                axes; default [1 2] (1 for a model of one feature).
%    'Colors'    K x 3 RGB colours, one per class, for the points; the
%                leaves get the same colours lightened. Default: blue, red,
%                then further distinct colours.
%
%  OUTPUT
%    h  a struct of graphics handles: h.Leaves, one patch holding every
%       leaf; h.Points, one line per class (1 x K; one line in all when y
%       is not given, none when X is not given); h.Axes.
%
%  EXAMPLE
%    X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];  y = [0; 0; 1; 0];
%    model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, ...
%                       'PenaltyWeight', 0.1, 'Bounds', [0 0; 1 1]);
%    h = zelkor_plot(model, X, y);
%    legend(h.Points, 'class 0', 'class 1');
%
%  See also zelkor_fit, zelkor_view, zelkor_predict.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 1
  error('zelkor:zelkor_plot:nargin', 'zelkor_plot: needs a model: zelkor_plot(model, X, y)');
end
check_model(model, 'zelkor_plot');
d = model.NumFeatures;
K = size(model.ClassCounts, 2);
if nargin < 2
  X = [];
end
if nargin < 3
  y = [];
end
o = read_options(varargin, d, K);
[X, code] = read_data(model, X, y);

ax = gca();
held = ishold(ax);
hold(ax, 'on');
features = o.Features;
if numel(features) == 1
  bounds = [model.Bounds(:, features), [0; 1]];
  lower = [model.CellLower(:, features), zeros(size(model.CellLower, 1), 1)];
  upper = [model.CellUpper(:, features), ones(size(model.CellUpper, 1), 1)];
else
  bounds = model.Bounds(:, features);
  lower = model.CellLower(:, features);
  upper = model.CellUpper(:, features);
end

leaves = find(model.CutFeature == 0);
label = effective_labels(model);
tint = [0.7 + 0.3 * o.Colors; 0.85 0.85 0.85];
colour_of = label(leaves) + 1;
colour_of(colour_of == 0) = K + 1;
corners = [lower(leaves, 1), lower(leaves, 2), upper(leaves, 1), lower(leaves, 2), ...
           upper(leaves, 1), upper(leaves, 2), lower(leaves, 1), upper(leaves, 2)]';
vertices = reshape(corners, 2, [])';
faces = reshape(1:4 * numel(leaves), 4, [])';
h.Axes = ax;
h.Leaves = patch('Parent', ax, 'Faces', faces, 'Vertices', vertices, ...
                 'FaceVertexCData', tint(colour_of, :), 'FaceColor', 'flat', 'EdgeColor', [0.35 0.35 0.35]);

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
  if isempty(code)
    h.Points = plot(ax, px, py, 'k.', 'MarkerSize', 6);
  else
    for k = 1:K
      on = code == k - 1;
      h.Points(k) = plot(ax, [px(on); NaN], [py(on); NaN], '.', 'Color', o.Colors(k, :), 'MarkerSize', 6);
    end
  end
end

span = bounds(2, :) - bounds(1, :);
span(span == 0) = 1;
axis(ax, [bounds(1, 1), bounds(1, 1) + span(1), bounds(1, 2), bounds(1, 2) + span(2)]);
xlabel(ax, sprintf('x%d', features(1)));
if numel(features) == 1
  ylabel(ax, 'class');
  set(ax, 'YTick', ((1:K) - 0.5) / K, 'YTickLabel', class_names_text(model.ClassNames));
else
  ylabel(ax, sprintf('x%d', features(2)));
end
if d > 2
  title(ax, sprintf('Projection of the %d leaves onto x%d and x%d (tree of depth %d on %d features)', ...
                    model.NumLeaves, features(1), features(2), model.Depth, d));
else
  title(ax, sprintf('Decision tree: %d leaves, depth %d', model.NumLeaves, model.Depth));
end
if ~held
  hold(ax, 'off');
end
if nargout == 0
  clear('h');
end
end

function o = read_options(args, d, K)
if mod(numel(args), 2) ~= 0
  error('zelkor:zelkor_plot:options', 'zelkor_plot: options come in name, value pairs');
end
o.Features = [1 2];
if d == 1
  o.Features = 1;
end
o.Colors = default_colors(K);
for k = 1:2:numel(args)
  name = args{k};
  value = args{k + 1};
  if ~ischar(name)
    error('zelkor:zelkor_plot:options', 'zelkor_plot: input %d must be an option name', k + 3);
  end
  if strcmpi(name, 'Features')
    if ~isnumeric(value) || ~any(numel(value) == [1 2]) || numel(value) ~= min(d, 2) || ...
       any(value ~= round(value) | value < 1 | value > d) || (numel(value) == 2 && value(1) == value(2))
      error('zelkor:zelkor_plot:Features', 'zelkor_plot: Features must be %d distinct feature indices in 1..%d', ...
            min(d, 2), d);
    end
    o.Features = double(value(:)');
  elseif strcmpi(name, 'Colors')
    if ~isnumeric(value) || ~isequal(size(value), [K 3]) || any(value(:) < 0 | value(:) > 1)
      error('zelkor:zelkor_plot:Colors', 'zelkor_plot: Colors must be %d x 3 RGB values in [0, 1]', K);
    end
    o.Colors = double(value);
  else
    error('zelkor:zelkor_plot:unknownOption', 'zelkor_plot: unknown option ''%s''; the options are ''Features'' ''Colors''', name);
  end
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

function colors = default_colors(K)
base = [0.10 0.20 0.65; 0.70 0.10 0.10; 0.10 0.55 0.15; 0.85 0.55 0.00; 0.50 0.15 0.60; 0.00 0.55 0.60; 0.45 0.30 0.15];
colors = base(mod(0:K - 1, size(base, 1)) + 1, :);
end

function names = class_names_text(names)
if ischar(names)
  names = cellstr(names);
elseif isnumeric(names)
  names = arrayfun(@(v) sprintf('%.6g', v), names(:), 'UniformOutput', false);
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
%!   assert(size(get(h.Leaves, 'Faces'), 1), model.NumLeaves);
%!   assert(numel(h.Points), 2);
%! unwind_protect_cleanup
%!   close(fig);
%! end_unwind_protect
%!error <Features must be 2 distinct feature indices> zelkor_plot(zelkor_fit([0 1; 1 0], [0; 1]), [], [], 'Features', [1 1])
