
% SPDX-License-Identifier: GPL-3.0-or-later
## End-to-end: the six results of zelkor_core through Octave, for calls whose
## trees and sums are worked out by hand below.
1;

function check(what, got, want, tol)
  if (nargin < 4)
    tol = 0;
  endif
  ok = isequal(size(got), size(want)) && isequal(isnan(got), isnan(want));
  if (ok)
    finite = ! isnan(want);
    ok = all(abs(got(finite) - want(finite)) <= tol);
  endif
  if (! ok)
    error("%s: got [%s], want [%s]", what, num2str(got, 17), num2str(want, 17));
  endif
endfunction

function r = six(args)
  r = cell(1, 6);
  [r{:}] = zelkor_core(args{:});
endfunction

function check_six(name, r, c)
  tol = 1e-12;
  check([name ": train predictions"], r{1}, c.train);
  check([name ": test predictions"], r{2}, c.test);
  check([name ": errors"], r{3}, c.errors, tol);
  check([name ": penalties"], r{4}, c.penalties, tol);
  check([name ": leaves"], r{5}, c.leaves);
  check([name ": depth"], r{6}, c.depth);
endfunction

function message = failure_of(args, nout)
  message = "";
  try
    out = cell(1, nout);
    [out{:}] = zelkor_core(args{:});
  catch err
    message = err.message;
  end_try_catch
endfunction

## ---- The two-point example: 0.2 of label 0, 0.7 of label 1, one cut. ----
## The whole line as a leaf misclassifies 0.5; the cut into [0, 0.5) and
## [0.5, 1] costs 0 + 0, so the root is cut along dimension 0, each half
## holding one point. Test points: 0.1 lower, 0.5, 0.7 and 1.0 upper.
two_points = {[0.2 0.7], [0 1], [0.1 0.5 0.7 1.0], 1, 1, "penalty", 1};
c = struct("train", [0 1], "test", [0 1 1 1], "errors", [0 0 0], ...
           "penalties", [0 0 0], "leaves", 2, "depth", 1);
check_six("two points", six(two_points), c);

report = evalc('six([two_points, {"expermode", 2}]);');
expected_report = sprintf(["\nDIM: 1\nNB_C: 2\nEMPTY_PEN: 0.000\nnb_train: 2\n" ...
  "nb_test: 4\nParamter List:\npenalty: 1\npenalty weight: 0.000\nexper_mode: 2\n" ...
  "      depth:  0 dictionary size: 2\n1st cut direction: 0\nNb of leaves: 2\n" ...
  "Total nb of exmp: 2\nContrast: 0.000000\nDepth: 1\n" ...
  "NB_TRAIN[0]=2\nNB_TRAIN[1]=1\nNB_TRAIN[2]=1\n"]);
if (! strcmp(report, expected_report))
  error("two points: report was\n%s", report);
endif

## ---- A table of calls, each derived by hand. ----
## Default weights are 1/nb_train. "Leaf" is a cell's cost as a leaf, "cut"
## the sum of its halves' best costs; the cheaper wins, a tie keeps the leaf.
cases = {};

## MODE 1, PENALTY 1, pen_wt 0.1 (cst_pen = EMPTY_PEN = 0.1), max_cuts 2.
## Points 0.1 0.3 0.6 0.9 of labels 0 0 1 0, weight 0.25 each; every finest
## cell holds one point and costs 0.1. [0, 0.5): leaf 0.1 beats cut 0.2.
## [0.5, 1]: leaf 0.1 + 0.25 loses to cut 0.2. Root: leaf 0.1 + 0.25 = 0.35
## loses to cut 0.1 + 0.2. Three pure leaves: errors 0, penalties[0] = 3 x 0.1.
## Tests: 0.55 in [0.5, 0.75) (label 1); 0.8, 0.2; -0.3 and 1.7 at the faces
## 0 and 1 (1.7 unclamped would fall in [0.5, 0.75) and give 1).
cases{end+1} = struct("name", "MODE 1 PENALTY 1", ...
  "args", {{[0.1 0.3 0.6 0.9], [0 0 1 0], [0.55 0.8 0.2 -0.3 1.7], 2, 1, ...
            "penalty", 1, "pen_wt", 0.1}}, ...
  "train", [0 0 1 0], "test", [1 0 0 0 0], "errors", [0 0 0], ...
  "penalties", [0.3 0 0], "leaves", 3, "depth", 2);

## MODE 2, PENALTY 2, pen_wt [0.1 0.3], max_cuts 2. Points 0.2 0.3 of label
## 0 and 0.7 0.8 of label 1; N = 4, 2, 2. Terms w(c) sqrt(k_c) / N_c.
## Finest cells: class-1 point 0.1 x 0.5 = 0.05, class-2 point 0.3 x 0.5 = 0.15.
## [0, 0.5): leaf 0.1 sqrt(2)/2 = 0.0707 beats cut 0.1; [0.5, 1]: leaf
## 0.3 sqrt(2)/2 = 0.2121 beats cut 0.3. Root: leaf loss 0.5 + 0.2828 loses
## to cut 0.2828. Stats terms sqrt(k / N^2): entry 0: 2 x sqrt(2/16);
## class 1 and 2: sqrt(2/4) from one leaf each; all equal sqrt(1/2).
## Tests: -0.7 at face 0 (unclamped its index -1 would be odd: upper), 0.45,
## 0.5, and 2 at face 1 (unclamped index 4, even: lower).
cases{end+1} = struct("name", "MODE 2 PENALTY 2", ...
  "args", {{[0.2 0.3 0.7 0.8], [0 0 1 1], [-0.7 0.45 0.5 2], 2, 2, ...
            "penalty", 2, "pen_wt", [0.1 0.3]}}, ...
  "train", [0 0 1 1], "test", [0 0 1 1], "errors", [0 0 0], ...
  "penalties", sqrt(0.5) * [1 1 1], "leaves", 2, "depth", 1);

## MODE 3, PENALTY 3, pen_wt 0.1, max_cuts 1. Points 0.1 0.2 0.3 of label 0
## and 0.8 of label 1; N = 4, 3, 1; R = 0, 1, 1, 1.5, 1.5 (expected |n - 2B|).
## A cell predicts 1 when its volume exceeds its weight of label 0, and
## predicting 0 costs volume - weight; term R(k) 0.1 / 3 over label-0 points.
## [0, 0.5): weight 0.75 >= 0.5, predicts 0, 0.5 - 0.75 + 1.5 x 0.1 / 3 = -0.2.
## [0.5, 1]: predicts 1, cost 0. Root: volume 1 > 0.75, predicts 1, cost
## 0.05 > -0.2: cut. errors(1) is the volume of the leaves predicting 0, 0.5;
## no label's weight lies in a leaf predicting another. Stats R(k)/N, upper
## leaf then lower: all points R1/4 + R3/4 = 0.625; label 0: 0 + R3/3 = 0.5;
## label 1: R1/1 + 0 = 1.
cases{end+1} = struct("name", "MODE 3 PENALTY 3", ...
  "args", {{[0.1 0.2 0.3 0.8], [0 0 0 1], [0.5 0.49 1.0], 1, 3, ...
            "penalty", 3, "pen_wt", 0.1}}, ...
  "train", [0 0 0 1], "test", [1 0 1], "errors", [0.5 0 0], ...
  "penalties", [0.625 0.5 1], "leaves", 2, "depth", 1);

## MODE 3, PENALTY 4, pen_wt 0.1, cst_pen 0.05; the points above. Term
## 0.1 sqrt((k1/3 + volume) / 3). [0, 0.5): 0.05 - 0.25 + 0.1 sqrt(0.5) =
## -0.129; [0.5, 1]: 0.05 + 0.1 sqrt(1/6) = 0.091; cut -0.038. Root predicts
## 1, 0.05 + 0.1 sqrt(2/3) = 0.132: cut, the same tree. Stats
## sqrt((k + N volume) / N^2), volume 0.5: all points 2 x 0.05 + sqrt(3/16) +
## sqrt(5/16); label 0: sqrt(1.5/9) + sqrt(4.5/9); label 1: sqrt(1.5) + sqrt(0.5).
cases{end+1} = struct("name", "MODE 3 PENALTY 4", ...
  "args", {{[0.1 0.2 0.3 0.8], [0 0 0 1], [0.7 0.2], 1, 3, ...
            "penalty", 4, "pen_wt", 0.1, "cst_pen", 0.05}}, ...
  "train", [0 0 0 1], "test", [1 0], "errors", [0.5 0 0], ...
  "penalties", [0.1 + sqrt(3/16) + sqrt(5/16), sqrt(1.5/9) + sqrt(4.5/9), ...
                sqrt(1.5) + sqrt(0.5)], ...
  "leaves", 2, "depth", 1);

## MODE 1, PENALTY 2, pen_wt 0.1, two dimensions, max_cuts [1 1]. Points
## (0.2,0.2) (0.7,0.3) of label 0, (0.2,0.7) (0.8,0.8) of label 1: the label
## follows the second coordinate. Term 0.1 sqrt(k0) / 4. A halving along
## dimension 1 gives two pure cells of two points, 0.1 sqrt(2)/4 = 0.035
## each, which beats cutting them (0.05); along dimension 0 the halves are
## mixed and are cut, 0.05 each. Root: leaf 0.5 + 0.05, cut along 0: 0.1,
## along 1: 0.0707, the winner. Stats: all points 2 sqrt(2/16); labels 0
## and 1: sqrt(2/4) once each.
## Tests: (0.9,0.1) (0.1,0.9) (0.5,0.5) (1,1) (0.3,-5) (7,0.49).
cases{end+1} = struct("name", "MODE 1 PENALTY 2, 2-D", ...
  "args", {{[0.2 0.7 0.2 0.8; 0.2 0.3 0.7 0.8], [0 0 1 1], ...
            [0.9 0.1 0.5 1 0.3 7; 0.1 0.9 0.5 1 -5 0.49], [1 1], 1, ...
            "penalty", 2, "pen_wt", 0.1}}, ...
  "train", [0 0 1 1], "test", [0 1 1 1 0 0], "errors", [0 0 0], ...
  "penalties", sqrt(0.5) * [1 1 1], "leaves", 2, "depth", 1);

## MODE 2, PENALTY 3, pen_wt 0.1, max_cuts 2, points 0.1 (label 0) and 0.9
## (label 1); N = 2, 1, 1; R = 0, 1, 1. Finest cells 0.1 each; their parents
## [0, 0.5) and [0.5, 1] meet an empty sibling: cut 0 + 0.1 ties the leaf
## 0.1, leaf kept. Root: leaf 0.5 + 0.2 loses to cut 0.2. Stats R(k)/N:
## all points 2 x R1/2 = 1; labels 0 and 1: R1/1 once each.
cases{end+1} = struct("name", "MODE 2 PENALTY 3", ...
  "args", {{[0.1 0.9], [0 1], [0.3 0.6], 2, 2, "penalty", 3, "pen_wt", 0.1}}, ...
  "train", [0 1], "test", [0 1], "errors", [0 0 0], ...
  "penalties", [1 1 1], "leaves", 2, "depth", 1);

## The same with labels 0 and 2: label 1 has no training point, so its term
## 0 x 0.1 / 0 is NaN in every cell; no cut can win against a NaN cost, and
## the root stays a leaf predicting 0 (0.5 against 0.5: the lower label).
## errors: 0.5 misclassified, all of it label 2's; penalties R(k)/N:
## R2/2 = 0.5, R1/1 = 1, NaN, R1/1 = 1.
cases{end+1} = struct("name", "MODE 2 PENALTY 3, a class without points", ...
  "args", {{[0.1 0.9], [0 2], [0.3 0.6], 2, 2, "penalty", 3, "pen_wt", 0.1}}, ...
  "train", [0 0], "test", [0 0], "errors", [0.5 0 0 0.5], ...
  "penalties", [0.5 1 NaN 1], "leaves", 1, "depth", 0);

## MODE 2, PENALTY 1, pen_wt 0.05, costs 0.6 0.1 0.3 for points 0.2 0.3 0.8 of
## labels 0 1 1, max_cuts 1. [0, 0.5): class 0 (0.6 > 0.1), 0.05 + 0.1;
## [0.5, 1]: 0.05. Root: weights 0.6 and 0.4, class 0, 0.05 + 0.4 > cut 0.2.
## (With the default weights 1/3 the root would stay a leaf of class 1.)
## errors: 0.1 of label 1 in the class-0 leaf; penalties 2 x 0.05.
cases{end+1} = struct("name", "MODE 2 PENALTY 1 with costs", ...
  "args", {{[0.2 0.3 0.8], [0 1 1], [0.4 0.6], 1, 2, "penalty", 1, "pen_wt", 0.05, ...
            "costs", [0.6 0.1 0.3]}}, ...
  "train", [0 0 1], "test", [0 1], "errors", [0.1 0 0.1], ...
  "penalties", [0.1 0 0], "leaves", 2, "depth", 1);

## A training point at exactly 1.0 lies in the top cell: the two-point call
## with 0.7 moved to 1.0 gives the same tree.
cases{end+1} = struct("name", "training coordinate 1.0", ...
  "args", {{[0.2 1.0], [0 1], [0.49 0.5 1.0], 1, 1, "penalty", 1}}, ...
  "train", [0 1], "test", [0 1 1], "errors", [0 0 0], ...
  "penalties", [0 0 0], "leaves", 2, "depth", 1);

## ---- Points that no bin labels come back as -2. ----
## A bin is unlabelled when its total weight is not positive, which "costs"
## can arrange. Costs 0.5 and -0.5 on points 0.1 (label 0) and 0.2 (label 1),
## max_cuts 1: the root weighs 0, has no label and as a leaf costs its
## weight, 0. Its lower half holds both points, is labelled 0 (0.5 > -0.5)
## and costs 0 - 0.5; the upper half is empty (EMPTY_PEN 0): cut -0.5 < 0.
## A test point in the empty upper half finds no label on its path.
## errors: the class-0 leaf misclassifies -0.5 of label 1.
cases{end+1} = struct("name", "unlabelled path, costs summing to 0", ...
  "args", {{[0.1 0.2], [0 1], [0.7 0.3], 1, 1, "penalty", 1, "costs", [0.5 -0.5]}}, ...
  "train", [0 0], "test", [-2 0], "errors", [-0.5 0 -0.5], ...
  "penalties", [0 0 0], "leaves", 2, "depth", 1);
## Zero costs and a negative constant penalty: cst_pen = EMPTY_PEN = -0.1.
## The finest cell [0, 0.5) costs -0.1 (labelled 0 by its finest-level rule);
## the root, weight 0 and no label, costs -0.1 as a leaf and -0.2 cut with
## an empty upper half.
cases{end+1} = struct("name", "unlabelled path, negative penalty", ...
  "args", {{0.2, 0, [0.7 0.3], 1, 1, "penalty", 1, "pen_wt", -0.1, "costs", 0}}, ...
  "train", 0, "test", [-2 0], "errors", [0 0], ...
  "penalties", [-0.2 0], "leaves", 2, "depth", 1);

first = cell(size(cases));
for k = 1:numel(cases)
  first{k} = six(cases{k}.args);
  check_six(cases{k}.name, first{k}, cases{k});
endfor

## ---- No "penalty", or a kind outside 1..4: learning and both reports run,
## then the statistics refuse. ----
for extra = {{}, {"penalty", 0}, {"penalty", 7}, {"penalty", -1}}
  args = [two_points(1:5), extra{1}, {"expermode", 2}];
  msg = "";
  out = evalc("try, six(args); catch err, msg = err.message; end_try_catch");
  if (! strcmp(msg, "zelkor_core: PENALTY invalid in compute_stats"))
    error("late failure: got message '%s'", msg);
  endif
  if (isempty(strfind(out, "Nb of leaves: 2")) || isempty(strfind(out, "Depth: 1")))
    error("late failure: the result report did not come first:\n%s", out);
  endif
endfor

## ---- As many results as asked for, at most six. ----
full = six(two_points);
ans = [];
zelkor_core(two_points{:});
check("no outputs: ans", ans, full{1});
for n = 1:6
  got = cell(1, n);
  [got{:}] = zelkor_core(two_points{:});
  for k = 1:n
    check(sprintf("%d outputs, result %d", n, k), got{k}, full{k});
  endfor
endfor
msg = failure_of(two_points, 7);
if (isempty(strfind(msg, "at most 6 results")))
  error("seven outputs: got message '%s'", msg);
endif

## ---- A call does not depend on the calls before it. ----
## Repeat each case of the table after calls that set every run parameter
## to something else: more classes, other modes and penalty kinds, "costs",
## a negative EMPTY_PEN (from "pen_wt" and from MODE 3 with PENALTY 3), and
## calls that fail early or late. A leftover EMPTY_PEN, for one, would let
## the cuts with an empty half in "MODE 2 PENALTY 3" win.
function other_calls()
  spread = mod((1:120) * 0.6180339887, 1);
  evalc(["zelkor_core(reshape(spread, 3, 40), floor(4 * spread(1:40)), " ...
         "reshape(spread(1:15), 3, 5), [2 2 1], 3, 'penalty', 3, 'pen_wt', 0.7, " ...
         "'cst_pen', -2, 'expermode', 3);"]);
  six({[0.1 0.9], [0 5], 0.5, 4, 2, "penalty", 2, "pen_wt", [1 2 3 4 5 6]});
  six({[0.3 0.6], [1 0], 0.5, 3, 1, "penalty", 1, "pen_wt", -1, "costs", [2 -7]});
  failure_of({[0.2 0.7], [0 1], 0.5, 1, 1, "penalty", 2}, 6);
  evalc('failure_of({[0.2 0.7], [0 1], 0.5, 1, 1, "expermode", 3}, 6);');
  evalc('failure_of({[0.2 0.7], [0 -1], 0.5, 1, 1, "penalty", 1}, 6);');
endfunction

for k = 1:numel(cases)
  other_calls();
  again = six(cases{k}.args);
  for slot = 1:6
    if (! isequaln(first{k}{slot}, again{slot}))
      error("%s: result %d changed after other calls", cases{k}.name, slot);
    endif
  endfor
endfor
