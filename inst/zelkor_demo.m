function result = zelkor_demo(picture)
%ZELKOR_DEMO  Learn a two-class problem and draw the leaves of the optimal tree.
%
%  zelkor_demo()          writes the picture to zelkor_demo.png in the
%                         current folder
%  zelkor_demo(picture)   writes it to the PNG file picture
%  result = zelkor_demo(...)  also returns the error rates, the tree size and
%                         the picture's path
%
%  The problem: points spread uniformly over the unit square, label 1 inside
%  the circle of radius 0.3 around (0.5, 0.5) and label 0 outside, then about
%  one label in ten flipped at random. The data come from a small generator
%  of this file with a fixed seed, so Octave and MATLAB draw the same 4000
%  training and 2000 test points on every run.
%
%  zelkor_core learns the optimal dyadic tree with MODE 1, max_cuts [6 6]
%  and the square-root penalty ('penalty' 2, 'pen_wt' 0.45), and prints its
%  parameter and result reports ('expermode' 2). The demo then prints the
%  training and test error rates and the size of the tree. zelkor_fit learns
%  the same tree with the same settings (they are its defaults) as a model,
%  whose test predictions the demo checks against zelkor_core's.
%
%  The picture, drawn by zelkor_plot, shows the leaves of the tree (light
%  blue: label 0, light red: label 1), the training points on top and the
%  true circle dashed.
%
%  See also zelkor_fit, zelkor_plot, zelkor_core, build_zelkor_core.

% SPDX-License-Identifier: GPL-3.0-or-later
if nargin < 1 || isempty(picture)
  picture = 'zelkor_demo.png';
end
picture = absolute_path(picture);

max_cuts = [6 6];
pen_wt = 0.45;
[train_x, train_y, train_clean, state] = circle_problem(20240521, 4000);
[test_x, test_y, test_clean] = circle_problem(state, 2000);

fprintf('zelkor_demo: %d training and %d test points, circle of radius 0.3, %.1f%% of labels flipped\n', ...
        size(train_x, 2), size(test_x, 2), 100 * mean(train_y ~= train_clean));
fprintf('zelkor_demo: MODE 1, max_cuts [%d %d], penalty 2, pen_wt %g\n', max_cuts, pen_wt);
[train_pred, test_pred, errors, penalties, nb_leaves, depth] = zelkor_core( ...
    train_x, train_y, test_x, max_cuts, 1, 'penalty', 2, 'pen_wt', pen_wt, 'expermode', 2); %#ok<ASGLU>

model = zelkor_fit(train_x', train_y', 'MaxCuts', max_cuts, 'Mode', 1, 'Penalty', 2, ...
                   'PenaltyWeight', pen_wt, 'Bounds', [0 0; 1 1]);
if ~isequal(zelkor_predict(model, test_x'), test_pred')
  error('zelkor:zelkor_demo:mismatch', 'zelkor_demo: the model of zelkor_fit predicts otherwise than zelkor_core');
end

r.train_error = mean(train_pred ~= train_y);
r.test_error = mean(test_pred ~= test_y);
r.test_error_clean = mean(test_pred ~= test_clean);
r.nb_leaves = nb_leaves;
r.depth = depth;
r.picture = picture;
fprintf('\nzelkor_demo: training error rate %.2f%% (misclassified weight %.4f)\n', 100 * r.train_error, errors(1));
fprintf('zelkor_demo: test error rate %.2f%% (%.2f%% against the noise-free labels)\n', ...
        100 * r.test_error, 100 * r.test_error_clean);
fprintf('zelkor_demo: tree of %d leaves, depth %d; zelkor_fit''s model predicts the same\n', nb_leaves, depth);

draw_partition(picture, model, train_x, train_y, r);
fprintf('zelkor_demo: picture written to %s\n', picture);
if nargout > 0
  result = r;
end
end

function [x, y, clean, state] = circle_problem(state, n)
% Three numbers per point: two coordinates and the draw that decides a flip.
[u, state] = lcg(state, 3 * n);
x = [u(1:3:end); u(2:3:end)];
clean = double((x(1, :) - 0.5) .^ 2 + (x(2, :) - 0.5) .^ 2 < 0.3 ^ 2);
flip = u(3:3:end) < 0.1;
y = clean;
y(flip) = 1 - y(flip);
end

function [u, state] = lcg(state, n)
% state <- (1664525 state + 1013904223) mod 2^32: every product stays below
% 2^53, so double arithmetic gives the same stream in Octave and MATLAB.
u = zeros(1, n);
for k = 1:n
  state = mod(1664525 * state + 1013904223, 4294967296);
  u(k) = state / 4294967296;
end
end

function draw_partition(picture, model, train_x, train_y, r)
toolkit = '';
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~ispc() && ~ismac() && isempty(getenv('DISPLAY'))
  % No display: gnuplot can still render to a file.
  toolkit = graphics_toolkit();
  quiet = warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  warning(quiet);
end
fig = figure('Visible', 'off', 'Color', 'w');
set(fig, 'PaperUnits', 'inches', 'PaperPosition', [0 0 8 8]);
ax = axes('Parent', fig);
zelkor_plot(model, train_x', train_y');
hold(ax, 'on');
t = linspace(0, 2 * pi, 361);
plot(ax, 0.5 + 0.3 * cos(t), 0.5 + 0.3 * sin(t), '--', 'Color', [0 0.6 0], 'LineWidth', 3);
hold(ax, 'off');
axis(ax, 'square');
title(ax, sprintf('zelkor: %d leaves, depth %d; training error %.1f%%, test error %.1f%%', ...
                  r.nb_leaves, r.depth, 100 * r.train_error, 100 * r.test_error), 'Interpreter', 'none');
xlabel(ax, 'leaves of the tree, shaded by predicted label (blue 0, red 1); dashed: true circle', ...
       'Interpreter', 'none');
print(fig, '-dpng', '-r100', picture);
close(fig);
if ~isempty(toolkit)
  graphics_toolkit(toolkit);
end
end

function path = absolute_path(path)
if ~(strncmp(path, '/', 1) || strncmp(path, '\', 1) || (numel(path) > 1 && path(2) == ':'))
  path = fullfile(pwd(), path);
end
end
