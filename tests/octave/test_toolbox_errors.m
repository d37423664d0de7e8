% End-to-end: every error of the toolbox functions and of the zelkor_mex entry
% point, each with its identifier and a message that names what is wrong.
% Each call must fail cleanly; the session goes on.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];
y = [0; 0; 1; 0];
model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1);
tree = zelkor_mex('fit', X', y', 2, [0.25 0.25 0.25 0.25], [2 2], 1, 1, [0.1 0.1], 0.1);

function m = with(m, field, value)
  m.(field) = value;
end
cycle = with(model, 'Children', [2 5; 3 1; 0 0; 0 0; 0 0]);   % node 2's upper child is the root
no_names = rmfield(model, 'ClassNames');

% {call, identifier, part of the message}
cases = {
  % zelkor_fit: the data
  @() zelkor_fit(X),                                    'zelkor:zelkor_fit:nargin',        'needs X and y'
  @() zelkor_fit('abc', y),                             'zelkor:zelkor_fit:X',             'real n x d matrix'
  @() zelkor_fit(X + 1i, y),                            'zelkor:zelkor_fit:X',             'real n x d matrix'
  @() zelkor_fit(zeros(0, 2), [],  'MaxCuts', 1),       'zelkor:zelkor_fit:X',             'at least one row'
  @() zelkor_fit(ones(2, 2, 2), [0; 1]),                'zelkor:zelkor_fit:X',             'real n x d matrix'
  @() zelkor_fit([X(1:3, :); NaN 1], y),                'zelkor:zelkor_fit:X',             'NaN or Inf'
  @() zelkor_fit([X(1:3, :); Inf 1], y),                'zelkor:zelkor_fit:X',             'NaN or Inf'
  @() zelkor_fit(X, [0; 1; 0]),                         'zelkor:zelkor_fit:y',             'must hold 4 labels'
  @() zelkor_fit(X, [0; 1; NaN; 0]),                    'zelkor:zelkor_fit:y',             'NaN'
  @() zelkor_fit(X, {'a'; 'b'; 3; 'a'}),                'zelkor:zelkor_fit:y',             'hold 4 strings'
  @() zelkor_fit(X, ['a'; 'b'; 'a']),                   'zelkor:zelkor_fit:y',             'one row per row of X (4)'
  @() zelkor_fit(X, struct('a', {1, 2, 3, 4})),         'zelkor:zelkor_fit:y',             'must be a real numeric'
  % zelkor_fit: the options
  @() zelkor_fit(X, y, 'MaxCuts'),                      'zelkor:zelkor_fit:options',       'name, value pairs'
  @() zelkor_fit(X, y, 3, 4),                           'zelkor:zelkor_fit:options',       'input 3 must be an option name'
  @() zelkor_fit(X, y, 'MaxCut', 3),                    'zelkor:zelkor_fit:unknownOption', 'unknown option ''MaxCut'''
  @() zelkor_fit(X, y, 'penalty_weight', 3),            'zelkor:zelkor_fit:unknownOption', '''PenaltyWeight'''
  @() zelkor_fit(X, y, 'MaxCuts', 17),                  'zelkor:zelkor_fit:MaxCuts',       '2 integers in 0..16'
  @() zelkor_fit(X, y, 'MaxCuts', [1 2 3]),             'zelkor:zelkor_fit:MaxCuts',       'a scalar or 2 integers'
  @() zelkor_fit(X, y, 'MaxCuts', 1.5),                 'zelkor:zelkor_fit:MaxCuts',       'integers in 0..16'
  @() zelkor_fit(X, y, 'MaxCuts', NaN),                 'zelkor:zelkor_fit:MaxCuts',       'integers in 0..16'
  @() zelkor_fit(X, y, 'Mode', 4),                      'zelkor:zelkor_fit:Mode',          'one of [1 2 3]'
  @() zelkor_fit(X, y, 'Mode', [1 2]),                  'zelkor:zelkor_fit:Mode',          'one of [1 2 3]'
  @() zelkor_fit(X, [0; 1; 2; 0], 'Mode', 3),           'zelkor:zelkor_fit:Mode',          'exactly two classes; y has 3'
  @() zelkor_fit(X, y, 'Penalty', 0),                   'zelkor:zelkor_fit:Penalty',       'one of [1 2 3 4]'
  @() zelkor_fit(X, y, 'Penalty', 4),                   'zelkor:zelkor_fit:Penalty',       'Penalty 4 needs Mode 3'
  @() zelkor_fit(X, y, 'PenaltyWeight', -1),            'zelkor:zelkor_fit:PenaltyWeight', 'non-negative scalar or 2 values'
  @() zelkor_fit(X, y, 'PenaltyWeight', [1 2 3]),       'zelkor:zelkor_fit:PenaltyWeight', 'non-negative scalar or 2 values'
  @() zelkor_fit(X, y, 'Penalty', 1, 'PenaltyWeight', [1 2]), 'zelkor:zelkor_fit:PenaltyWeight', 'a scalar for Penalty 1'
  @() zelkor_fit(X, y, 'PenaltyWeight', NaN),           'zelkor:zelkor_fit:PenaltyWeight', 'no NaN or Inf'
  @() zelkor_fit(X, y, 'LeafCost', [1 2]),              'zelkor:zelkor_fit:LeafCost',      'non-negative scalar'
  @() zelkor_fit(X, y, 'LeafCost', Inf),                'zelkor:zelkor_fit:LeafCost',      'no NaN or Inf'
  @() zelkor_fit(X, y, 'Weights', [1 1 1]),             'zelkor:zelkor_fit:Weights',       'must hold 4 values'
  @() zelkor_fit(X, y, 'Weights', [1 NaN 1 1]),         'zelkor:zelkor_fit:Weights',       'no NaN or Inf'
  @() zelkor_fit(X, y, 'Weights', [1 1 -Inf 1]),        'zelkor:zelkor_fit:Weights',       'no NaN or Inf'
  @() zelkor_fit(X, y, 'Bounds', [0 0 0; 1 1 1]),       'zelkor:zelkor_fit:Bounds',        'must be 2 x 2'
  @() zelkor_fit(X, y, 'Bounds', [0 1; 1 0]),           'zelkor:zelkor_fit:Bounds',        'lower ends in row 1'
  @() zelkor_fit(X, y, 'Bounds', [0 0; 1 NaN]),         'zelkor:zelkor_fit:Bounds',        'no NaN or Inf'
  % zelkor_predict
  @() zelkor_predict(model),                            'zelkor:zelkor_predict:nargin',    'needs a model and X'
  @() zelkor_predict(42, X),                            'zelkor:zelkor_predict:model',     'must be a struct made by zelkor_fit'
  @() zelkor_predict(no_names, X),                      'zelkor:zelkor_predict:model',     'lacks the field ClassNames'
  @() zelkor_predict(with(model, 'NumFeatures', 3), X), 'zelkor:zelkor_predict:model',     'model.Bounds must be 2 x 3'
  @() zelkor_predict(with(model, 'Bounds', [1 1; 0 0]), X), 'zelkor:zelkor_predict:model', 'model.Bounds must be 2 x 2'
  @() zelkor_predict(with(model, 'ClassNames', [0; 1; 2]), X), 'zelkor:zelkor_predict:model', 'model.ClassCounts 3'
  @() zelkor_predict(with(model, 'ClassNames', {1; 2}), X), 'zelkor:zelkor_predict:model', 'ClassNames must be numeric'
  @() zelkor_predict(cycle, X),                         'zelkor:zelkor_predict:model',     'not valid: invalid tree: field ''Children'', node 2: child 1 does not come after'
  @() zelkor_predict(with(model, 'Label', model.Label + 1), X), 'zelkor:zelkor_predict:model', 'field ''Label'''
  @() zelkor_predict(with(model, 'CutFeature', 3 * model.CutFeature), X), 'zelkor:zelkor_predict:model', 'field ''CutFeature'''
  @() zelkor_predict(with(model, 'NumLeaves', 2), X),   'zelkor:zelkor_predict:model',     'field ''NumLeaves'' must be 3'
  @() zelkor_predict(with(model, 'Cost', int32(model.Cost)), X), 'zelkor:zelkor_predict:model', 'field ''Cost'' must be a real double'
  @() zelkor_predict(model, X(:, 1)),                   'zelkor:zelkor_predict:X',         'X has 1 columns; the model has 2 features'
  @() zelkor_predict(model, {1, 2}),                    'zelkor:zelkor_predict:X',         'real m x 2 matrix'
  @() zelkor_predict(model, [0.5 NaN]),                 'zelkor:zelkor_predict:X',         'must not hold NaN'
  @() zelkor_predict(model, X, 'Threads'),              'zelkor:zelkor_predict:options',   'name, value pairs'
  @() zelkor_predict(model, X, 3, 1),                   'zelkor:zelkor_predict:options',   'input 3 must be an option name'
  @() zelkor_predict(model, X, 'MaxCuts', 1),           'zelkor:zelkor_predict:unknownOption', 'the only option is ''Threads'''
  @() zelkor_predict(model, X, 'Threads', 0),           'zelkor:zelkor_predict:Threads',   'whole number from 1 to 1024'
  @() zelkor_predict(model, X, 'threads', 2.5),         'zelkor:zelkor_predict:Threads',   'whole number from 1 to 1024'
  % zelkor_view and zelkor_plot
  @() zelkor_view(),                                    'zelkor:zelkor_view:nargin',       'needs one input'
  @() zelkor_view(cycle),                               'zelkor:zelkor_view:model',        'not valid'
  @() zelkor_plot(),                                    'zelkor:zelkor_plot:nargin',       'needs a model'
  @() zelkor_plot(struct()),                            'zelkor:zelkor_plot:model',        'lacks the field'
  @() zelkor_plot(model, X, y, 'Features', [1 3]),      'zelkor:zelkor_plot:Features',     '2 distinct feature indices in 1..2'
  @() zelkor_plot(model, X, y, 'Features', [2 2]),      'zelkor:zelkor_plot:Features',     '2 distinct feature indices'
  @() zelkor_plot(model, X, y, 'Colors', [1 0 0]),      'zelkor:zelkor_plot:Colors',       '2 x 3 RGB'
  @() zelkor_plot(model, X, y, 'Colour', [1 0 0]),      'zelkor:zelkor_plot:unknownOption', 'unknown option ''Colour'''
  @() zelkor_plot(model, X, y, 'Features'),             'zelkor:zelkor_plot:options',      'name, value pairs'
  @() zelkor_plot(model, X, [0; 1; 7; 0]),              'zelkor:zelkor_plot:y',            'each one of model.ClassNames'
  @() zelkor_plot(model, X(:, 1), y),                   'zelkor:zelkor_plot:X',            'real m x 2 matrix'
  % zelkor_mex, called directly
  @() zelkor_mex(),                                     'zelkor:zelkor_mex:badArgument',   'the command ''fit'', ''predict'', ''folds'' or ''cv'''
  @() zelkor_mex('learn'),                              'zelkor:zelkor_mex:badArgument',   'unknown command ''learn'''
  @() zelkor_mex('fit', X'),                            'zelkor:zelkor_mex:badArgument',   'fit takes 9 arguments'
  @() zelkor_mex('fit', 2 * X', y', 2, ones(1, 4), [2 2], 1, 1, [1 1], 0), 'zelkor:zelkor_mex:badArgument', 'point 2, feature 2 is 1.6'
  @() zelkor_mex('fit', X', y', 1, ones(1, 4), [2 2], 1, 1, [1 1], 0), 'zelkor:zelkor_mex:badArgument', 'classes must be integers in 0..K-1'
  @() zelkor_mex('fit', X', y', 2, ones(1, 3), [2 2], 1, 1, [1 1], 0), 'zelkor:zelkor_mex:badArgument', 'w (input 5) must be 1 x 4'
  @() zelkor_mex('fit', X', y', 2, ones(1, 4), [2 17], 1, 1, [1 1], 0), 'zelkor:zelkor_mex:badArgument', 'entry 2 is 17'
  @() zelkor_mex('fit', X', y', 2, ones(1, 4), [2 2], 1, 4, [1 1], 0), 'zelkor:zelkor_mex:badArgument', 'penalty 4 needs mode 3'
  @() zelkor_mex('fit', X', y', 2, ones(1, 4), [2 2], 1, 2, 1, 0), 'zelkor:zelkor_mex:badArgument', 'pen_wt (input 9) must be 1 x 2'
  @() zelkor_mex('fit', X', y', 2, ones(1, 4), [2 2], 1, 2, [1 1], NaN), 'zelkor:zelkor_mex:badArgument', 'leaf_cost (input 10) must be finite'
  @() zelkor_mex('predict', tree),                      'zelkor:zelkor_mex:badArgument',   'predict takes 2 arguments'
  @() zelkor_mex('predict', tree, [0.5; NaN]),          'zelkor:zelkor_mex:badArgument',   'point 1, feature 2 is NaN'
  @() zelkor_mex('predict', tree, [0.5 0.5 0.5]'),      'zelkor:zelkor_mex:badArgument',   'has 3 rows; the tree has 2 features'
  @() zelkor_mex('predict', rmfield(tree, 'Depth'), X'), 'zelkor:zelkor_mex:badTree',      'field ''Depth'' is missing'
  @() zelkor_mex('folds', y', 2, 2),                    'zelkor:zelkor_mex:badArgument',   'folds takes 4 arguments'
  @() zelkor_mex('folds', y', 2, 5, 0),                 'zelkor:zelkor_mex:badArgument',   'k (input 4) is 5; it must be an integer in 2..4'
  @() zelkor_mex('folds', y', 2, 2, -1),                'zelkor:zelkor_mex:badArgument',   'seed (input 5) is -1'
  @() zelkor_mex('folds', y' + 1, 2, 2, 0),             'zelkor:zelkor_mex:badArgument',   'classes must be integers in 0..K-1'
  @() zelkor_mex('cv', X'),                             'zelkor:zelkor_mex:badArgument',   'cv takes 12 arguments'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], 1, 2, [1 1], [2 2], 0, 0, 0, 7), 'zelkor:zelkor_mex:badArgument', 'cv takes 12 arguments'
  @() zelkor_mex('cv', 2 * X', y', 2, [], [1 2 1 2], 1, 2, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'point 2, feature 2 is 1.6'
  @() zelkor_mex('cv', X', y', 2, ones(1, 3), [1 2 1 2], 1, 2, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'w (input 5) must be 1 x 4'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 0], 1, 2, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'folds (input 6), entry 4 is 0'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], [1; 1], 2, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'penalty (input 8) must be 2 x 1'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], 1, 2, 1, [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'pen_wt (input 9) must be 1 x 2'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], 1, 2, [1 1], [2 17], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'max_cuts (input 10), setting 1, column 2 is 17'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], 1, 4, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:badArgument', 'setting 1: penalty 4 needs mode 3'
  @() zelkor_mex('cv', X', y', 2, [], [1 2 1 2], 1, 2, [1 1], [2 2], 0, -1, 0), 'zelkor:zelkor_mex:badArgument', 'threads (input 12) is -1'
  @() zelkor_mex('cv', X', y', 2, [], [1 1 1 1], 1, 2, [1 1], [2 2], 0, 0, 0), 'zelkor:zelkor_mex:learning', 'at least one training point'
};

for k = 1:size(cases, 1)
  [call, id, part] = cases{k, :};
  try
    call();
    failed = false;
  catch err
    failed = true;
  end
  if ~failed
    error('case %d (%s): no error', k, func2str(call));
  end
  if ~strcmp(err.identifier, id) || isempty(strfind(err.message, part))
    error('case %d (%s): got "%s" (%s); want "%s" (%s)', k, func2str(call), err.message, err.identifier, part, id);
  end
end

% The toolbox is still usable after all these failures.
if ~isequal(zelkor_predict(model, X), y)
  error('after the errors: predictions changed');
end
