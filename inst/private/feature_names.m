function names = feature_names(model)
%FEATURE_NAMES  The model's PredictorNames (1 x d), or x1..xd for a model saved without them.
%
%  See also zelkor_view, zelkor_plot.

% SPDX-License-Identifier: GPL-3.0-or-later
if isfield(model, 'PredictorNames')
  names = reshape(model.PredictorNames, 1, []);
else
  names = arrayfun(@(j) sprintf('x%d', j), 1:model.NumFeatures, 'UniformOutput', false);
end
end
