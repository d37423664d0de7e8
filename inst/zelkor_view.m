function text = zelkor_view(model)
%ZELKOR_VIEW  Show a tree from zelkor_fit as indented text, one line per node.
%
%  zelkor_view(model)         prints the tree
%  text = zelkor_view(model)  returns the same text instead, lines ended by
%                             newlines
%
%  The first line sums the tree up. Each node follows, indented by two
%  spaces per level, in pre-order (a node, its lower subtree, its upper
%  subtree), with:
%    - its index, the row of the model's node arrays;
%    - its cell, in the units of X: each feature the path has cut, as
%      lo <= xj < hi (<= hi at the upper bound), or "whole box" for the root;
%    - its cut, "xj < v: node a, else node b", or "leaf";
%    - its class ("class -" for a node without one of its own: points
%      there take the class of the nearest node above);
%    - its training points of each class.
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
%
%  See also zelkor_fit, zelkor_plot, zelkor_predict.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin ~= 1
  error('zelkor:zelkor_view:nargin', 'zelkor_view: needs one input, the model');
end
check_model(model, 'zelkor_view');
names = class_names_text(model.ClassNames);
lines = {sprintf('Decision tree of %s, depth %d, on %s; classes %s', ...
                 counted(model.NumLeaves, 'leaf', 'leaves'), model.Depth, ...
                 counted(model.NumFeatures, 'feature', 'features'), strjoin(names(:)', ' '))};

nodes = numel(model.CutFeature);
level = zeros(nodes, 1);
for i = 1:nodes
  if model.CutFeature(i) > 0
    level(model.Children(i, :)) = level(i) + 1;
  end
end
for i = 1:nodes
  f = model.CutFeature(i);
  if f > 0
    cut = sprintf('x%d < %s: node %d, else node %d', f, number(model.CellLower(model.Children(i, 2), f)), ...
                  model.Children(i, 1), model.Children(i, 2));
  else
    cut = 'leaf';
  end
  if model.Label(i) >= 0
    label = names{model.Label(i) + 1};
  else
    label = '-';
  end
  lines{end + 1} = sprintf('%s%d  %s  %s  class %s  counts%s', repmat(' ', 1, 2 * level(i)), i, ...
                           cell_text(model, i), cut, label, sprintf(' %d', model.ClassCounts(i, :))); %#ok<AGROW>
end
result = sprintf('%s\n', lines{:});
if nargout > 0
  text = result;
else
  fprintf('%s', result);
end
end

function text = cell_text(model, i)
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
  parts{end + 1} = sprintf('%s <= x%d %s %s', number(lo(j)), j, close, number(hi(j))); %#ok<AGROW>
end
if isempty(parts)
  text = 'whole box';
else
  text = strjoin(parts, ', ');
end
end

function names = class_names_text(names)
if ischar(names)
  names = cellstr(names);
elseif isnumeric(names)
  names = arrayfun(@(v) number(v), names(:), 'UniformOutput', false);
end
end

function text = number(value)
text = sprintf('%.6g', value);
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
