function result = zelkor_demo(picture)
%ZELKOR_DEMO  Learn a two-class problem with zelkor_core and draw the partition.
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
%  training and test error rates and the size of the tree.
%
%  The picture shows the predicted label over the square (light blue: 0,
%  light red: 1), black lines where the prediction changes between
%  neighbouring cells of the finest dyadic grid (these run along the edges
%  of the tree's leaves), the true circle dashed and the training points on
%  top. The prediction is found by classifying grid points as test points of
%  the same call, so no access to the tree itself is needed.
%
%  See also zelkor_core, build_zelkor_core.

if nargin < 1 || isempty(picture)
  picture = 'zelkor_demo.png';
end
picture = absolute_path(picture);

max_cuts = [6 6];
pen_wt = 0.45;
[train_x, train_y, train_clean, state] = circle_problem(20240521, 4000);
[test_x, test_y, test_clean] = circle_problem(state, 2000);
nb_test = size(test_x, 2);

% Two grids of test points: a fine one for the image, and one point at the
% centre of every finest dyadic cell, where each cell has one prediction.
image_side = 256;
image_points = grid_centres([image_side image_side]);
cells = 2 .^ max_cuts;
cell_points = grid_centres(cells);

fprintf('zelkor_demo: %d training and %d test points, circle of radius 0.3, %.1f%% of labels flipped\n', ...
        size(train_x, 2), nb_test, 100 * mean(train_y ~= train_clean));
fprintf('zelkor_demo: MODE 1, max_cuts [%d %d], penalty 2, pen_wt %g\n', max_cuts, pen_wt);
fprintf('zelkor_demo: the test points are followed by %d image points and %d cell centres\n', ...
        size(image_points, 2), size(cell_points, 2));
[train_pred, test_pred, errors, penalties, nb_leaves, depth] = zelkor_core( ...
    train_x, train_y, [test_x, image_points, cell_points], max_cuts, 1, ...
    'penalty', 2, 'pen_wt', pen_wt, 'expermode', 2); %#ok<ASGLU>

image_pred = test_pred(nb_test + (1:size(image_points, 2)));
cell_pred = test_pred(nb_test + size(image_points, 2) + 1:end);
test_pred = test_pred(1:nb_test);

r.train_error = mean(train_pred ~= train_y);
r.test_error = mean(test_pred ~= test_y);
r.test_error_clean = mean(test_pred ~= test_clean);
r.nb_leaves = nb_leaves;
r.depth = depth;
r.picture = picture;
fprintf('\nzelkor_demo: training error rate %.2f%% (misclassified weight %.4f)\n', 100 * r.train_error, errors(1));
fprintf('zelkor_demo: test error rate %.2f%% (%.2f%% against the noise-free labels)\n', ...
        100 * r.test_error, 100 * r.test_error_clean);
fprintf('zelkor_demo: tree of %d leaves, depth %d\n', nb_leaves, depth);

draw_partition(picture, reshape(image_pred, image_side, image_side), ...
               reshape(cell_pred, cells(2), cells(1)), train_x, train_y, r);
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

function points = grid_centres(sides)
% The centres of a sides(1) x sides(2) grid, as meshgrid lists them: their
% predictions reshaped to sides(2) x sides(1) have y down the rows, x along.
[gx, gy] = meshgrid(((1:sides(1)) - 0.5) / sides(1), ((1:sides(2)) - 0.5) / sides(2));
points = [gx(:)'; gy(:)'];
end

function [xs, ys] = region_edges(pred)
% Unit segments between finest cells whose predictions differ, as NaN-
% separated polylines; pred(i, j) is the cell in row i (y) and column j (x).
[ny, nx] = size(pred);
[i, j] = find(pred(:, 1:end - 1) ~= pred(:, 2:end));    % right edge of cell (i, j)
xs = [j, j, nan(size(j))]' / nx;
ys = [i - 1, i, nan(size(i))]' / ny;
[i, j] = find(pred(1:end - 1, :) ~= pred(2:end, :));    % top edge of cell (i, j)
xs = [xs(:); reshape([j - 1, j, nan(size(j))]' / nx, [], 1)];
ys = [ys(:); reshape([i, i, nan(size(i))]' / ny, [], 1)];
end

function draw_partition(picture, image_pred, cell_pred, train_x, train_y, r)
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
colormap([0.80 0.87 1.00; 1.00 0.82 0.78]);
% image places the centres of the corner pixels at the given coordinates.
centres = [0.5, size(image_pred, 1) - 0.5] / size(image_pred, 1);
image(centres, centres, image_pred + 1);
axis([0 1 0 1]);
axis xy;
axis square;
hold on;
dark = [0.10 0.20 0.65; 0.70 0.10 0.10];
for label = 0:1
  on = train_y == label;
  plot(train_x(1, on), train_x(2, on), '.', 'Color', dark(label + 1, :), 'MarkerSize', 5);
end
[xs, ys] = region_edges(cell_pred);
plot(xs, ys, 'k-', 'LineWidth', 2);
t = linspace(0, 2 * pi, 361);
plot(0.5 + 0.3 * cos(t), 0.5 + 0.3 * sin(t), '--', 'Color', [0 0.6 0], 'LineWidth', 3);
hold off;
title(sprintf('zelkor_core: %d leaves, depth %d; training error %.1f%%, test error %.1f%%', ...
              r.nb_leaves, r.depth, 100 * r.train_error, 100 * r.test_error), 'Interpreter', 'none');
xlabel('shaded: predicted label (blue 0, red 1); black: where the prediction changes; dashed: true circle', ...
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
