function out = zelkor_view(model, varargin)
%ZELKOR_VIEW  Show a tree from zelkor_fit as indented text, or draw it as boxes and lines.
%
%  zelkor_view(model)         prints the tree
%  text = zelkor_view(model)  returns the same text instead, lines ended by
%                             newlines
%  zelkor_view(model, name, value, ...)   with options, below
%  h = zelkor_view(model, 'Mode', 'graph', ...)   draws the tree in a figure
%                             and returns its graphics handles
%  zelkor_view(ens)           summarises an ensemble from zelkor_ensemble:
%                             its trees, how they were learned, their
%                             sizes, its training and out-of-bag errors and
%                             its most important features (text only)
%
%  TEXT
%  The first line sums the tree up: its leaves, its depth (with the depth
%  budget it was learned under, model.MaxDepth, when it had one: "depth 3
%  (budget 4)"), its features and classes. Each node follows, indented by two
%  spaces per level, in pre-order (a node, its lower subtree, its upper
%  subtree), with:
%    - its index, the row of the model's node arrays;
%    - its cell, in the units of X: each feature the path has cut, as
%      lo <= name < hi (<= hi at the upper bound), or "whole box" for the
%      root;
%    - its cut, "name < v: node a, else node b", or "leaf";
%    - its class ("class -" for a node without one of its own: points
%      there take the class of the nearest node above);
%    - its training points of each class.
%  The features are named by model.PredictorNames (x1, x2, ... unless
%  zelkor_fit was given names); numbers are written with 6 significant
%  digits.
%
%  GRAPH
%  With 'Mode', 'graph' the tree is drawn top down in one axes, with base
%  graphics only: a box per node shown, a line from each cut to its two
%  children, the lower child (where the cut holds) on the left. A cut
%  shows "name < v", v in the units of X (the upper child's lower face);
%  a leaf shows its class and its training points of each class, in a box
%  tinted by its class (grey for "class -"). A collapsed subtree shows as
%  one dashed box with the number of leaves it holds ("n leaves"), its
%  class and counts. By default the tree is collapsed at the deepest level where at
%  most 32 boxes (leaves and collapsed subtrees) make up the bottom row,
%  and drawn in a new figure sized for its text.
%
%  OPTIONS
%    'Mode'       'text' (default) or 'graph'.
%    'Depth'      k >= 0: nodes below level k are not shown (the root is at
%                 level 0); a cut at level k shows as a collapsed subtree
%                 (in text, "subtree of n leaves, not shown"). Default: Inf
%                 for text, the rule above for graph.
%    'HideEmpty'  true to leave out the leaves without a class of their
%                 own (in text the lines "class -" of leaves; the first
%                 line then says how many). Default false.
%    'Parent'     (graph) axes to draw into instead of a new figure.
%
%  OUTPUT (graph)
%    h  a struct: h.Figure, h.Axes; h.Nodes, the nodes shown, in pre-order
%       (rows of the model's node arrays); for each of them h.Boxes, its
%       box (a patch), h.Texts{k}, its lines of text (a text object per
%       line, top down), and h.Collapsed; h.Edges, a line per branch
%       drawn; h.Depth, the deepest level shown (the default's choice,
%       or the option given).
%
%  EXAMPLE
%    X = [0.1; 0.3; 0.6; 0.9];  y = [0; 0; 1; 0];
%    model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, ...
%                       'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%    zelkor_view(model)
%    % Decision tree of 3 leaves, depth 2, on 1 feature; classes 0 1
%    % 1  whole box  x1 < 0.5: node 2, else node 3  class 0  counts 3 1
%    %   2  0 <= x1 < 0.5  leaf  class 0  counts 2 0
%    %   3  0.5 <= x1 <= 1  x1 < 0.75: node 4, else node 5  class 0  counts 1 1
%    %     4  0.5 <= x1 < 0.75  leaf  class 1  counts 0 1
%    %     5  0.75 <= x1 <= 1  leaf  class 0  counts 1 0
%    h = zelkor_view(model, 'Mode', 'graph');
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv, zelkor_loss, zelkor_plot, zelkor_importance.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 1
  error('zelkor:zelkor_view:nargin', 'zelkor_view: needs one input, the model (then options as name, value pairs)');
end
check_model(model, 'zelkor_view');
if isfield(model, 'Trees')
  % An ensemble: a summary, as text only.
  if ~isempty(varargin)
    error('zelkor:zelkor_view:options', 'zelkor_view: an ensemble is shown as text, without options');
  end
  result = view_ensemble(model);
  if nargout > 0
    out = result;
  else
    fprintf('%s', result);
  end
  return;
end
o = read_options(varargin);
tree = walk(model, o);
if strcmp(o.Mode, 'text')
  result = text_view(model, tree);
  if nargout > 0
    out = result;
  else
    fprintf('%s', result);
  end
else
  h = graph_view(model, tree, o);
  if nargout > 0
    out = h;
  end
end
end

function o = read_options(args)
given = option_pairs(args, 'zelkor_view', {'Mode', 'Depth', 'HideEmpty', 'Parent'}, 2);
o.Mode = 'text';
o.Depth = [];
o.HideEmpty = false;
o.Parent = [];
if isfield(given, 'Mode')
  value = given.Mode;
  if ~ischar(value) || ~any(strcmpi(value, {'text', 'graph'}))
    error('zelkor:zelkor_view:Mode', 'zelkor_view: Mode must be ''text'' or ''graph''');
  end
  o.Mode = lower(value);
end
if isfield(given, 'Depth')
  value = given.Depth;
  if ~(isnumeric(value) && isreal(value) && isscalar(value) && value >= 0 && (value == round(value) || value == Inf))
    error('zelkor:zelkor_view:Depth', 'zelkor_view: Depth must be a whole number >= 0 (or Inf), the deepest level shown');
  end
  o.Depth = double(value);
end
if isfield(given, 'HideEmpty')
  value = given.HideEmpty;
  if ~((islogical(value) || isnumeric(value)) && isscalar(value) && (value == 0 || value == 1))
    error('zelkor:zelkor_view:HideEmpty', 'zelkor_view: HideEmpty must be true or false');
  end
  o.HideEmpty = logical(value);
end
if isfield(given, 'Parent')
  value = given.Parent;
  if ~(isscalar(value) && ishghandle(value) && strcmp(get(value, 'Type'), 'axes'))
    error('zelkor:zelkor_view:Parent', 'zelkor_view: Parent must be the handle of axes to draw into');
  end
  o.Parent = value;
end
if ~isempty(o.Parent) && strcmp(o.Mode, 'text')
  error('zelkor:zelkor_view:Parent', 'zelkor_view: Parent is for ''Mode'', ''graph''');
end
end

function t = walk(model, o)
% The nodes in pre-order (a node, its lower subtree, its upper subtree),
% each one's level and number of leaves, and which of them are shown.
nodes = numel(model.CutFeature);
t.level = zeros(nodes, 1);
order = zeros(nodes, 1);
n = 0;
stack = 1;
while ~isempty(stack)
  i = stack(end);
  stack(end) = [];
  n = n + 1;
  order(n) = i;
  if model.CutFeature(i) > 0
    t.level(model.Children(i, :)) = t.level(i) + 1;
    stack = [stack, model.Children(i, 2), model.Children(i, 1)]; %#ok<AGROW>
  end
end
order = order(1:n);
t.leaves = double(model.CutFeature == 0);
for i = reshape(order(end:-1:1), 1, [])
  if model.CutFeature(i) > 0
    t.leaves(i) = sum(t.leaves(model.Children(i, :)));
  end
end
leaf = model.CutFeature == 0;
t.empty = leaf & model.Label < 0;
t.hidden = o.HideEmpty & t.empty;
if strcmp(o.Mode, 'graph')
  t.hidden(1) = false;   % a picture shows at least the root
end
if ~isempty(o.Depth)
  t.depth = o.Depth;
elseif strcmp(o.Mode, 'text')
  t.depth = Inf;
else
  % The deepest level at which the boxes of the bottom row (leaves and
  % collapsed subtrees) are at most 32.
  t.depth = 0;
  for k = 1:model.Depth
    if sum(leaf & ~t.hidden & t.level <= k) + sum(~leaf & t.level == k) > 32
      break;
    end
    t.depth = k;
  end
end
% A node is shown when every node above it is cut above the depth shown.
shown = true(nodes, 1);
shown(order) = true;
for i = reshape(order, 1, [])
  if model.CutFeature(i) > 0
    shown(model.Children(i, :)) = shown(i) & t.level(i) < t.depth;
  end
end
shown = shown & ~t.hidden;
t.order = order(shown(order));
t.collapsed = false(nodes, 1);
t.collapsed(t.order) = model.CutFeature(t.order) > 0 & t.level(t.order) >= t.depth;
t.shown = shown;
end

function result = text_view(model, t)
names = class_texts(model.ClassNames);
features = feature_names(model);
head = sprintf('Decision tree of %s, depth %d%s, on %s; classes %s', ...
               counted(model.NumLeaves, 'leaf', 'leaves'), model.Depth, budget_text(model), ...
               counted(model.NumFeatures, 'feature', 'features'), strjoin(names(:)', ' '));
if any(t.collapsed)
  head = sprintf('%s; shown to depth %d', head, t.depth);
end
if any(t.hidden)
  head = sprintf('%s; %s not shown', head, counted(sum(t.hidden), 'empty leaf', 'empty leaves'));
end
lines = {head};
for i = reshape(t.order, 1, [])
  f = model.CutFeature(i);
  if t.collapsed(i)
    cut = sprintf('subtree of %s, not shown', counted(t.leaves(i), 'leaf', 'leaves'));
  elseif f > 0
    cut = sprintf('%s: node %d, else node %d', cut_text(model, features, i), model.Children(i, 1), model.Children(i, 2));
  else
    cut = 'leaf';
  end
  lines{end + 1} = sprintf('%s%d  %s  %s  class %s  counts%s', repmat(' ', 1, 2 * t.level(i)), i, ...
                           cell_text(model, features, i), cut, label_text(model, names, i), ...
                           sprintf(' %d', model.ClassCounts(i, :))); %#ok<AGROW>
end
result = sprintf('%s\n', lines{:});
end

function h = graph_view(model, t, o)
names = class_texts(model.ClassNames);
features = feature_names(model);
K = numel(names);
nodes = t.order;
count = numel(nodes);
% Each box's lines of text.
words = cell(count, 1);
for k = 1:count
  i = nodes(k);
  counts = ['counts' sprintf(' %d', model.ClassCounts(i, :))];
  if t.collapsed(i)
    words{k} = {counted(t.leaves(i), 'leaf', 'leaves'), ...
                ['class ' label_text(model, names, i)], counts};
  elseif model.CutFeature(i) > 0
    words{k} = {cut_text(model, features, i)};
  else
    words{k} = {['class ' label_text(model, names, i)], counts};
  end
end
% The layout: the bottom row (leaves, collapsed subtrees, and cut nodes
% whose children are all hidden) one slot apiece from left to right in
% pre-order; a cut node over the middle of its children shown.
place = zeros(numel(model.CutFeature), 1);
expanded = model.CutFeature(nodes) > 0 & ~t.collapsed(nodes);
bottom = true(count, 1);
for k = find(expanded)'
  bottom(k) = ~any(t.shown(model.Children(nodes(k), :)));
end
place(nodes(bottom)) = 1:sum(bottom);
for k = count:-1:1
  if ~bottom(k)
    below = model.Children(nodes(k), :);
    below = below(t.shown(below));
    place(nodes(k)) = mean(place(below));
  end
end
slots = max(sum(bottom), 1);
levels = max(t.level(nodes)) + 1;
longest = max(cellfun(@(w) max(cellfun(@numel, w)), words));
tallest = max(cellfun(@numel, words));

if isempty(o.Parent)
  % A figure of its own, sized so that a 9-point text fits each slot.
  ppi = get(0, 'ScreenPixelsPerInch');
  char_px = 0.62 * 9 * ppi / 72;
  line_px = 1.5 * 9 * ppi / 72;
  wide = min(max(slots * (longest * char_px + 16) + 40, 560), 2400);
  high = min(max(levels * max(tallest * line_px / 0.6, 60) + 70, 240), 1100);
  fig = figure('Color', 'w');
  place_px = get(fig, 'Position');
  set(fig, 'Position', [place_px(1), place_px(2), wide, high]);
  ax = axes('Parent', fig, 'Position', [0.01 0.01 0.98 1 - 50 / high]);
else
  ax = o.Parent;
  fig = ancestor(ax, 'figure');
end
% The font that fits a slot and a level of the axes as drawn.
units = get(ax, 'Units');
set(ax, 'Units', 'points');
size_pt = get(ax, 'Position');
set(ax, 'Units', units);
font = min([9, (size_pt(3) / slots - 6) / (0.62 * longest), 0.6 * size_pt(4) / levels / (1.5 * tallest)]);
font = max(floor(font * 2) / 2, 4);

h.Figure = fig;
h.Axes = ax;
h.Nodes = nodes;
h.Collapsed = t.collapsed(nodes);
h.Depth = t.depth;
h.Boxes = [];   % the handles grow from [] to be of each host's kind
h.Texts = cell(count, 1);
h.Edges = [];
colors = class_colors(K);
tint = [0.75 + 0.25 * colors; 0.88 0.88 0.88];
box_h = 0.6;
slot_pt = size_pt(3) / slots;
line_h = 1.3 * font / (size_pt(4) / levels);
for k = 1:count
  i = nodes(k);
  x = place(i);
  y = -t.level(i);
  for c = reshape(model.Children(i, :), 1, [])
    if model.CutFeature(i) > 0 && ~t.collapsed(i) && t.shown(c)
      h.Edges(end + 1, 1) = line([x, place(c)], [y - box_h / 2, -t.level(c) + box_h / 2], 'Parent', ax, ...
                                 'Color', [0.3 0.3 0.3], 'LineWidth', 1);
    end
  end
  half = min(0.46, (max(cellfun(@numel, words{k})) * 0.62 * font + 8) / slot_pt / 2);
  if model.CutFeature(i) > 0 && ~t.collapsed(i)
    face = [1 1 1];
    style = '-';
  else
    label = model.Label(i) + 1;
    if label == 0
      label = K + 1;
    end
    face = tint(label, :);
    if t.collapsed(i)
      style = '--';
    else
      style = '-';
    end
  end
  h.Boxes(k, 1) = patch('Parent', ax, 'XData', x + half * [-1; 1; 1; -1], 'YData', y + box_h / 2 * [-1; -1; 1; 1], ...
                        'FaceColor', face, 'EdgeColor', [0.2 0.2 0.2], 'LineStyle', style);
  % A text object per line, as every graphics toolkit draws them.
  lines = numel(words{k});
  rows = y + line_h * ((lines - 1) / 2 - (0:lines - 1));
  h.Texts{k} = [];
  for r = 1:lines
    h.Texts{k}(r, 1) = text(x, rows(r), words{k}{r}, 'Parent', ax, 'HorizontalAlignment', 'center', ...
                            'VerticalAlignment', 'middle', 'Interpreter', 'none', 'FontSize', font);
  end
end
set(ax, 'XLim', [0.5, slots + 0.5], 'YLim', [-levels + 1 - 0.5, 0.5]);
axis(ax, 'off');
heading = sprintf('Decision tree of %s, depth %d%s; left branches: the cut holds', ...
                  counted(model.NumLeaves, 'leaf', 'leaves'), model.Depth, budget_text(model));
if any(t.collapsed)
  heading = sprintf('%s; collapsed below depth %d', heading, t.depth);
end
title(ax, heading, 'Interpreter', 'none', 'FontSize', max(min(10, 0.95 * size_pt(3) / (0.62 * numel(heading))), 5));
end

function text = cut_text(model, features, i)
f = model.CutFeature(i);
text = sprintf('%s < %s', features{f}, number(model.CellLower(model.Children(i, 2), f)));
end

function text = label_text(model, names, i)
if model.Label(i) >= 0
  text = names{model.Label(i) + 1};
else
  text = '-';
end
end

function text = cell_text(model, features, i)
% The features the path to node i has cut; the others span the bounds.
lo = model.CellLower(i, :);
hi = model.CellUpper(i, :);
parts = {};
for j = find(lo > model.Bounds(1, :) | hi < model.Bounds(2, :))
  if hi(j) == model.Bounds(2, j)
    close = '<=';
  else
    close = '<';
  end
  parts{end + 1} = sprintf('%s <= %s %s %s', number(lo(j)), features{j}, close, number(hi(j))); %#ok<AGROW>
end
if isempty(parts)
  text = 'whole box';
else
  text = strjoin(parts, ', ');
end
end

function text = number(value)
text = sprintf('%.6g', value);
end

function text = budget_text(model)
% The depth budget the tree was learned under; nothing without one (Inf, or
% a model older than the field).
if isfield(model, 'MaxDepth') && isfinite(model.MaxDepth)
  text = sprintf(' (budget %d)', model.MaxDepth);
else
  text = '';
end
end

function text = counted(n, one, many)
if n == 1
  text = sprintf('1 %s', one);
else
  text = sprintf('%d %s', n, many);
end
end

%!test
%! model = zelkor_fit([0.1; 0.3; 0.6; 0.9], [0; 0; 1; 0], 'MaxCuts', 2, 'Penalty', 1, ...
%!                    'PenaltyWeight', 0.1, 'Bounds', [0; 1]);
%! assert(zelkor_view(model), sprintf(['Decision tree of 3 leaves, depth 2, on 1 feature; classes 0 1\n' ...
%!   '1  whole box  x1 < 0.5: node 2, else node 3  class 0  counts 3 1\n' ...
%!   '  2  0 <= x1 < 0.5  leaf  class 0  counts 2 0\n' ...
%!   '  3  0.5 <= x1 <= 1  x1 < 0.75: node 4, else node 5  class 0  counts 1 1\n' ...
%!   '    4  0.5 <= x1 < 0.75  leaf  class 1  counts 0 1\n' ...
%!   '    5  0.75 <= x1 <= 1  leaf  class 0  counts 1 0\n']));
%!error <needs one input> zelkor_view()
