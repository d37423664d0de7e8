function [X, options] = host_predictors(X, options)
%HOST_PREDICTORS  X as a matrix the module reads: a table's columns, named.
%
%  [X, options] = host_predictors(X, options) turns a table (in hosts that
%  have tables) into its matrix of values and, unless the options already
%  name the features, adds 'PredictorNames' with the table's variable
%  names. Anything else is passed on as it is.
%
%  See also zelkor_fit, zelkor_cv, zelkor_predict.

% SPDX-License-Identifier: GPL-3.0-or-later
if exist('istable') == 0 || ~istable(X) %#ok<EXIST>
  return;
end
names = X.Properties.VariableNames;
X = table2array(X);
named = false;
for k = 1:2:numel(options)
  named = named || (ischar(options{k}) && strcmpi(options{k}, 'PredictorNames'));
end
if ~named
  options = [options, {'PredictorNames', names}];
end
end
