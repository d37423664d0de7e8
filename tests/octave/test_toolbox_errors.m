% End-to-end: every error of the toolbox functions and of the zelkor_mex entry
% point, each with its identifier and a message that names what is wrong.
% Each call must fail cleanly; the session goes on.

% SPDX-License-Identifier: GPL-3.0-or-later
1;

X = [0.1 0.2; 0.3 0.8; 0.6 0.4; 0.9 0.9];
y = [0; 0; 1; 0];
model = zelkor_fit(X, y, 'MaxCuts', 2, 'Penalty', 1, 'PenaltyWeight', 0.1);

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
  @() zelkor_fit([X(1:3, :); NaN 1], y),                'zelkor:zelkor_fit:X',             'holds NaN at row 4, column 1'
  @() zelkor_fit(X, [NaN; NaN; NaN; NaN]),              'zelkor:zelkor_fit:y',             'has no label'
  @() zelkor_fit(X, y, 'MissingRows', 'keep'),          'zelkor:zelkor_fit:MissingRows',   '''error'' (the default) or ''drop'''
  @() zelkor_fit(X, y, 'ClassNames', [0; 2]),           'zelkor:zelkor_fit:ClassNames',    'label 1 (row 3), which ClassNames does not list'
  @() zelkor_fit(X, y, 'ClassNames', [0; 0; 1]),        'zelkor:zelkor_fit:ClassNames',    'distinct'
  @() zelkor_fit(X, y, 'PredictorNames', {'a'}),        'zelkor:zelkor_fit:PredictorNames', '2 distinct names'
  @() zelkor_fit(X, [0; 1; 0]),                         'zelkor:zelkor_fit:y',             'must hold 4 labels'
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
  @() zelkor_fit(X, y, 'Weights', 1e308 * [1 1 1 1]),   'zelkor:zelkor_fit:Weights',       'finite sum'
  @() zelkor_fit(X, y, 'Threads', 0),                   'zelkor:zelkor_fit:Threads',       'whole number from 1 to 1024'
  @() zelkor_fit(X, y, 'MemoryLimit', '12Q'),           'zelkor:zelkor_fit:MemoryLimit',   'such as ''512M'''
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
  @() zelkor_predict(with(model, 'ClassNames', [0; 1; 2]), X), 'zelkor:zelkor_predict:model', 'model.ClassCounts is 5 x 2; it must be 5 x 3'
  @() zelkor_predict(with(model, 'ClassNames', {1; 2}), X), 'zelkor:zelkor_predict:model', 'must hold one char row (or '''') per class'
  @() zelkor_predict(with(model, 'ClassNames', {['ab'; 'cd']; 'e'}), X), 'zelkor:zelkor_predict:model', 'must hold one char row'
  @() zelkor_predict(with(model, 'ClassWeights', [Inf 0; model.ClassWeights(2:end, :)]), X), 'zelkor:zelkor_predict:model', 'ClassWeights, node 1'
  @() zelkor_predict(cycle, X),                         'zelkor:zelkor_predict:model',     'model.Children, node 2: child 1 does not come after'
  @() zelkor_predict(with(model, 'Label', model.Label + 1), X), 'zelkor:zelkor_predict:model', 'model.Label'
  @() zelkor_predict(with(model, 'CutFeature', 3 * model.CutFeature), X), 'zelkor:zelkor_predict:model', 'model.CutFeature'
  @() zelkor_predict(with(model, 'NumLeaves', 2), X),   'zelkor:zelkor_predict:model',     'model.NumLeaves must be 3'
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
  @() zelkor_view(cycle),                               'zelkor:zelkor_view:model',        'model.Children'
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
  @() zelkor_mex(),                                     'zelkor:zelkor_mex:badArgument',   'must be a command'
  @() zelkor_mex('learn'),                              'zelkor:zelkor_mex:badArgument',   'unknown command ''learn'''
  @() zelkor_mex('fit', X),                             'zelkor:zelkor_mex:badArgument',   'fit'
  @() zelkor_mex('predict', model),                     'zelkor:zelkor_mex:badArgument',   'predict'
  @() zelkor_mex('check', model),                       'zelkor:zelkor_mex:badArgument',   'check'
  @() zelkor_mex('fit', X, y, 'Weights', [1 1 1e308 1e308]), 'zelkor:zelkor_fit:Weights', 'finite sum'
  @() zelkor_mex('check', rmfield(model, 'Depth'), 'zelkor_view'), 'zelkor:zelkor_view:model', 'Depth'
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

% Integer-typed fields of a model are read as numbers: no error is blamed on X.
whole = with(model, 'Bounds', [0 0; 1 1]);
if ~isequal(zelkor_predict(with(whole, 'Bounds', int32(whole.Bounds)), X), zelkor_predict(whole, X))
  error('a model with int32 Bounds predicts otherwise');
end
