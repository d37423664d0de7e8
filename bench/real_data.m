% Nested cross-validation of zelkor_cv on the bundled real data sets: for
% each of 10 stratified outer folds, zelkor_cv (default grid, 10 inner
% folds) chooses the settings on the outer training part, and its refit
% model is measured on the outer held-out part. Features are scaled by the
% training part's bounds (zelkor_cv's default), never by the held-out
% part's. Prints a Markdown table; ZELKOR_SETS="iris wine" picks data sets.
%
%   octave-cli --path build bench/real_data.m
%   (from the repository's root, after scripts/build.sh)

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function [X, y] = read_data(file)
  fid = fopen(file);
  header = fgetl(fid);
  features = numel(strfind(header, ','));
  columns = textscan(fid, [repmat('%f', 1, features) '%s'], 'Delimiter', ',');
  fclose(fid);
  X = [columns{1:features}];
  y = columns{end};
end

% The most frequent entry of a list of strings, and how often it comes.
function [text, times] = most_often(list)
  [values, ~, which] = unique(list);
  [times, at] = max(accumarray(which(:), 1));
  text = values{at};
end

here = fileparts(mfilename('fullpath'));
sets = {'iris', 'wine', 'wdbc'};
if ~isempty(getenv('ZELKOR_SETS'))
  sets = strsplit(getenv('ZELKOR_SETS'), ' ');
end
outer = 10;
fprintf('| data | n | d | classes | nested CV error (mean ± SD over %d outer folds) | chosen most often (times of %d) | median weight chosen | leaves of the chosen trees (mean) | time |\n', outer, outer);
fprintf('|---|---|---|---|---|---|---|---|---|\n');
for k = 1:numel(sets)
  [X, y] = read_data(fullfile(here, '..', 'data', [sets{k} '.csv']));
  [names, ~, code] = unique(y);
  % The toolbox's own stratified folds (seed 1), as zelkor_cv reports them.
  split = zelkor_cv(X, y, 'KFold', outer, 'Seed', 1, 'MaxCuts', 0, 'Penalty', 2, 'PenaltyWeight', 1, ...
                    'Verbose', false);
  folds = split.Folds;
  err = zeros(outer, 1);
  leaves = zeros(outer, 1);
  kinds = cell(outer, 1);
  cuts = cell(outer, 1);
  weights = zeros(outer, 1);
  started = tic;
  for f = 1:outer
    train = folds ~= f;
    cv = zelkor_cv(X(train, :), y(train), 'Verbose', false);
    err(f) = mean(~strcmp(zelkor_predict(cv.Model, X(~train, :)), y(~train)));
    leaves(f) = cv.Model.NumLeaves;
    kinds{f} = sprintf('kind %d', cv.Best.Penalty);
    used = cv.Best.MaxCuts(cv.Best.MaxCuts > 0);
    cuts{f} = sprintf('%d features x %d cuts', numel(used), max(used));
    if isfield(cv.Best, 'MaxDepth') && isfinite(cv.Best.MaxDepth)
      cuts{f} = sprintf('%s, depth %d', cuts{f}, cv.Best.MaxDepth);
    end
    weights(f) = cv.Best.PenaltyWeight(1);
  end
  seconds = toc(started);
  [kind, kind_times] = most_often(kinds);
  [cut, cut_times] = most_often(cuts);
  fprintf('| %s | %d | %d | %d | %.1f%% ± %.1f | %s (%d), %s (%d) | %.3g | %.1f | %.1f s |\n', sets{k}, ...
          size(X, 1), size(X, 2), numel(names), 100 * mean(err), 100 * std(err), kind, kind_times, cut, cut_times, ...
          median(weights), mean(leaves), seconds);
end
