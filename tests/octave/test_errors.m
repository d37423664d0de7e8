% Calls that zelkor_core must refuse: each ends with an error whose message
% names the fault, and Octave goes on working afterwards.

% SPDX-License-Identifier: GPL-3.0-or-later
x = [0.1 0.3 0.6 0.9];   % four training points on the line
y = [0 1 0 1];
t = [0.5 0.2];           % two test points
x3 = [x; x; x];          % the same in three dimensions
t3 = [t; t; t];
ok = {"penalty", 1};

% {what, inputs, number of outputs, expected text in the message}
cases = {
  "4 inputs",                  {x, y, t, 2},                                 6, "At least 5 input arguments required";
  "6 inputs",                  {x, y, t, 2, 1, "penalty"},                   6, "Must have odd number of inputs";
  "test rows differ",          {x, y, [t; t], 2, 1, ok{:}},                  6, "Train and test dimensions disagree";
  "label -1 on example 4",     {x, [0 1 0 -1], t, 2, 1, ok{:}},              6, "Train: Class out of bounds";
  "max_cuts a column",         {x3, y, t3, [2; 2; 2], 1, ok{:}},             6, "max_cuts must be a row vector";
  "max_cuts of 2 for DIM 3",   {x3, y, t3, [2 2], 1, ok{:}},                 6, "max_cuts invalid";
  "option name a number",      {x, y, t, 2, 1, 7, 1},                        6, "Even inputs from the 6th onward must be strings";
  "option name capitalised",   {x, y, t, 2, 1, "Penalty", 1},                6, "Unknown Parameter";
  "option name with a blank",  {x, y, t, 2, 1, "penalty ", 1},               6, "Unknown Parameter";
  "pen_wt before penalty",     {x, y, t, 2, 1, "pen_wt", 1, "penalty", 2},   6, "Please define penalty before pen_wt";
  "pen_wt under penalty 5",    {x, y, t, 2, 1, "penalty", 5, "pen_wt", 1},   6, "PENALTY variable invalid";
  "3 weights for 2 classes",   {x, y, t, 2, 1, "penalty", 2, "pen_wt", [1 2 3]}, 6, ...
                               "Number of penalty weights must be 1 or number of classes";
  "penalty 4 in MODE 1",       {x, y, t, 2, 1, "penalty", 4},                6, "PENALTY = 4 only valid when MODE == 3";
  "costs as a column",         {x, y, t, 2, 1, ok{:}, "costs", [1; 1; 1; 1] / 4}, 6, ...
                               "Number of costs must equal number of training examples";
  "no options",                {x, y, t, 2, 1},                              6, "PENALTY invalid in compute_stats";
  "complex training points",   {complex(x, 0), y, t, 2, 1, ok{:}},           6, "Input 1 (training points)";
  "single training points",    {single(x), y, t, 2, 1, ok{:}},               6, "Input 1 (training points)";
  "logical labels",            {x, logical(y), t, 2, 1, ok{:}},              6, "Input 2 (training labels)";
  "sparse test points",        {x, y, sparse(t), 2, 1, ok{:}},               6, "Input 3 (test points)";
  "int32 max_cuts",            {x, y, t, int32(2), 1, ok{:}},                6, "Input 4 (max_cuts)";
  "char MODE",                 {x, y, t, 2, "1", ok{:}},                     6, "Input 5 (MODE)";
  "3 labels for 4 points",     {x, [0 1 0], t, 2, 1, ok{:}},                 6, "Input 2 (training labels)";
  "NaN label",                 {x, [0 1 NaN 1], t, 2, 1, ok{:}},             6, "label of example 2";
  "label 32767",               {x, [0 32767 0 1], t, 2, 1, ok{:}},           6, "32766";
  "max_cuts 17",               {x, y, t, 17, 1, ok{:}},                      6, "Input 4 (max_cuts)";
  "MODE NaN",                  {x, y, t, 2, NaN, ok{:}},                     6, "Input 5 (MODE)";
  "training coordinate 1.5",   {[0.1 0.3 1.5 0.9], y, t, 2, 1, ok{:}},       6, "example 2";
  "test coordinate NaN",       {x, y, [0.5 NaN], 2, 1, ok{:}},               6, "Input 3 (test points)";
  "empty training set",        {zeros(1, 0), zeros(1, 0), zeros(1, 0), 1, 1, ok{:}}, 6, "no columns";
  "penalty 2 without pen_wt",  {x, y, t, 2, 1, "penalty", 2},                6, "pen_wt";
  "7 outputs",                 {x, y, t, 2, 1, ok{:}},                       7, "at most 6";
};

failures = {};
for k = 1:rows(cases)
  [what, inputs, nout, expected] = cases{k, :};
  message = "";
  out = cell(1, nout);
  try
    [out{:}] = zelkor_core(inputs{:});
  catch err
    message = err.message;
  end
  if isempty(message)
    failures{end + 1} = sprintf("%s: the call did not fail", what);
  elseif ! strncmp(message, "zelkor_core: ", 13) || isempty(strfind(message, expected))
    failures{end + 1} = sprintf("%s: expected a message with '%s', got '%s'", what, expected, message);
  end
end

% The class check prints the example and its class before it fails.
message = "";
printed = evalc("try; zelkor_core(x, [0 1 0 -1], t, 2, 1, ok{:}); catch err; message = err.message; end");
if ! strcmp(printed, "i = 3\nclass = 0\n") || isempty(strfind(message, "Train: Class out of bounds"))
  failures{end + 1} = sprintf("label -1 on example 4: printed '%s', message '%s'", printed, message);
end

% Octave is still alive and the module still works: two points one cut apart.
[train, test, errors, penalties, leaves, depth] = zelkor_core([0.2 0.7], [0 1], [0.1 0.9], 1, 1, "penalty", 1);
if ! isequal(train, [0 1]) || ! isequal(test, [0 1]) || leaves != 2 || depth != 1 || ! isequal(errors, [0 0 0])
  failures{end + 1} = sprintf("the call after the failures: predictions [%s], test [%s], %d leaves, depth %d", ...
                              num2str(train), num2str(test), leaves, depth);
end

if ! isempty(failures)
  error("test_errors: %d failure(s):\n  %s", numel(failures), strjoin(failures, "\n  "));
end
printf("test_errors: %d failing calls refused as expected\n", rows(cases) + 1);
