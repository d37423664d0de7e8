% End-to-end: the defaults on the bundled data sets. Each default fit makes
% a sensible tree on data of any width (30 features included): on narrow
% data on at most 4 features without a depth budget, on wide data on every
% feature under one; on iris its held-out error is within 2 points of
% zelkor_cv's.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

function [X, y] = read_data(name)
  here = fileparts(mfilename('fullpath'));
  fid = fopen(fullfile(here, '..', '..', 'data', [name '.csv']));
  header = fgetl(fid);
  features = numel(strfind(header, ','));
  columns = textscan(fid, [repmat('%f', 1, features) '%s'], 'Delimiter', ',');
  fclose(fid);
  X = [columns{1:features}];
  y = columns{end};
end

% name, features, whether they are too wide for the full programme
cases = {'iris', 4, false; 'wine', 13, true; 'wdbc', 30, true};
for k = 1:size(cases, 1)
  [name, d, wide] = cases{k, :};
  [X, y] = read_data(name);
  if size(X, 2) ~= d
    error('%s: %d features, expected %d', name, size(X, 2), d);
  end
  % Every third row held out, the same rows for both.
  test = mod(1:size(X, 1), 3) == 0;
  model = zelkor_fit(X(~test, :), y(~test));
  used = sum(model.MaxCuts > 0);
  error_fit = zelkor_loss(model, X(test, :), y(test));
  if wide
    features_ok = used == d && isfinite(model.MaxDepth) && model.Depth <= model.MaxDepth;
  else
    features_ok = used >= 1 && used <= 4 && model.MaxDepth == Inf;
  end
  if ~features_ok || model.NumLeaves < 3 || model.ResubstitutionLoss > 0.1 || error_fit > 0.2
    error('%s: the default fit uses %d features, MaxDepth %g, %d leaves, training error %.3f, held-out error %.3f', ...
          name, used, model.MaxDepth, model.NumLeaves, model.ResubstitutionLoss, error_fit);
  end
  if strcmp(name, 'iris')
    cv = zelkor_cv(X(~test, :), y(~test), 'Verbose', false);
    error_cv = zelkor_loss(cv.Model, X(test, :), y(test));
    if error_fit > error_cv + 0.02
      error('iris: the default fit errs %.3f on held-out rows, zelkor_cv %.3f', error_fit, error_cv);
    end
  end
  fprintf('test_real_data_defaults: %s: %d features used, %d leaves, held-out error %.3f\n', name, used, ...
          model.NumLeaves, error_fit);
end
