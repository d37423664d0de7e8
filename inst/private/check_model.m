function check_model(model, caller)
%CHECK_MODEL  Stop with the caller's message unless model is a zelkor model.
%
%  check_model(model, caller) checks the fields the toolbox reads and their
%  sizes, then has the module check the tree itself (its nodes, children,
%  cut features and labels). The error identifier is zelkor:<caller>:model.
%
%  See also zelkor_fit.

% SPDX-License-Identifier: GPL-3.0-or-later
id = ['zelkor:' caller ':model'];
fields = {'ClassNames', 'NumFeatures', 'Bounds', 'NumLeaves', 'Depth', 'CutFeature', 'Children', ...
          'CellLower', 'CellUpper', 'Label', 'ClassCounts', 'ClassWeights', 'Cost'};
if ~isstruct(model) || numel(model) ~= 1
  error(id, '%s: the model must be a struct made by zelkor_fit', caller);
end
missing = fields(~isfield(model, fields));
if ~isempty(missing)
  error(id, '%s: the model lacks the field %s; it must be a struct made by zelkor_fit', caller, missing{1});
end
d = model.NumFeatures;
if ~isnumeric(d) || numel(d) ~= 1 || ~isreal(d) || d < 1 || d ~= round(d)
  error(id, '%s: model.NumFeatures must be a positive integer', caller);
end
if ~isnumeric(model.Bounds) || ~isreal(model.Bounds) || ~isequal(size(model.Bounds), [2 d]) || ...
   ~all(isfinite(model.Bounds(:))) || any(model.Bounds(1, :) > model.Bounds(2, :))
  error(id, '%s: model.Bounds must be 2 x %d, finite, lower ends in row 1', caller, d);
end
names = model.ClassNames;
if ischar(names)
  K = size(names, 1);
elseif iscellstr(names) || (isnumeric(names) && isreal(names))
  K = numel(names);
else
  error(id, '%s: model.ClassNames must be numeric, a cell array of strings or a char matrix', caller);
end
if ~isnumeric(model.CellLower) || size(model.CellLower, 2) ~= d || size(model.ClassCounts, 2) ~= K
  error(id, '%s: model.CellLower must have %d columns and model.ClassCounts %d (one per class)', caller, d, K);
end
try
  zelkor_mex('predict', model, zeros(d, 0));
catch failure
  if ~strcmp(failure.identifier, 'zelkor:zelkor_mex:badTree')
    rethrow(failure);
  end
  error(id, '%s: the model is not valid: %s', caller, regexprep(failure.message, '^zelkor_mex: ', ''));
end
end
