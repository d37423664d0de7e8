function varargout = zelkor_core(varargin)
%ZELKOR_CORE  Learn an optimal dyadic decision tree, classify with it, measure it.
%
%  [train_pred, test_pred, errors, penalties, nb_leaves, depth] = ...
%      zelkor_core(train_x, train_y, test_x, max_cuts, MODE, name, value, ...)
%
%  From labelled training points of the unit cube [0,1]^DIM, learns the
%  decision tree over dyadic cells (each cut halves a cell at its midpoint
%  along one dimension) whose summed leaf cost is least among all trees that
%  cut dimension d at most max_cuts(d) times on any path. The tree is exactly
%  optimal: a bottom-up dynamic programme over every dyadic cell holding
%  training points. It then classifies the training and test points with the
%  tree and measures the tree. Nothing carries over from one call to the next.
%
%  INPUTS
%    train_x   DIM x nb_train real double matrix; column i is training point
%              i. Every coordinate must lie in [0, 1]. At least one column.
%    train_y   Training labels 0, 1, 2, ...: the first nb_train values, in
%              storage order, whatever the shape; each truncated toward zero.
%              After truncation a label must lie in 0..32766. The number of
%              classes NB_C is the largest label + 1; a label that no point
%              carries still counts as a class.
%    test_x    DIM x nb_test real double matrix (DIM x 0 for none). A
%              coordinate outside [0, 1] is taken as the nearest face (it is
%              clamped); NaN is refused.
%    max_cuts  Row vector: one value for every dimension, or DIM values.
%              Truncated; each must lie in 0..16.
%    MODE      The leaf cost (first element, truncated):
%              1  misclassified weight of the leaf, with a penalty on all of
%                 its points;
%              2  misclassified weight, with one penalty per class;
%              3  a volume criterion for label 0: a leaf predicts label 0
%                 when its weight of label 0 is at least its volume, and then
%                 costs its volume minus that weight; otherwise it predicts
%                 label 1 and costs nothing. The penalty counts the points of
%                 label 0. MODE 3 predicts labels 0 and 1 only.
%              Any other value: misclassified weight and no penalty term.
%              Outside MODE 3 a leaf predicts the lowest label of largest weight.
%
%  OPTIONS (name, value), read left to right
%    'penalty'    The penalty kind, truncated. Give it before 'pen_wt'.
%                 1  constant: every leaf costs cst_pen;
%                 2  square root: w * sqrt(k) / N;
%                 3  expected deviation: w * R(k) / N, where R(k) is the
%                    expected |k - 2B| for B binomial with k trials and
%                    probability 1/2;
%                 4  (MODE 3 only) w * sqrt((k/N + volume) / N).
%                 k is the number of training points in the leaf and N the
%                 number of training points: all of them in MODE 1, of each
%                 class in MODE 2 (one term and one weight w per class), of
%                 label 0 in MODE 3. volume is the leaf's volume. Kinds 2-4
%                 add cst_pen as well. Without 'penalty', or with a kind
%                 outside 1..4, the call learns and classifies and then fails
%                 with "PENALTY invalid in compute_stats".
%    'pen_wt'     The penalty weights; needs 'penalty' before it.
%                 Kind 1: cst_pen and EMPTY_PEN (the cost of an empty half of
%                 a cut) both become its first value; more than one value
%                 writes "Warning: only one weight needed for constant
%                 penalty" to the standard output and goes on.
%                 Kinds 2-4: 1 value (for every class) or NB_C values (value
%                 c+1 for label c; MODE 1 and 3 use the first only). Kinds 2,
%                 3 and 4 cannot run without 'pen_wt'.
%    'cst_pen'    Constant cost of every leaf (not truncated); default 0.
%                 After 'pen_wt' it changes cst_pen only, not EMPTY_PEN.
%    'costs'      The weight of each training point: a row of nb_train
%                 values (its number of columns must be nb_train). Default:
%                 1/nb_train each. Weights may be zero or negative.
%    'expermode'  1 (default): silent. 2: prints the parameter report, the
%                 result report and the warning "WARNING: total nb of cut dims
%                 > 25 !" when sum(max_cuts) > 25. Any value other than 1:
%                 prints one progress line per level of learning.
%    An option given twice takes its last value. A 'penalty' after 'pen_wt'
%    does not read the weights again. EMPTY_PEN is 0 unless 'pen_wt' sets it
%    under kind 1; in MODE 3 with kind 3 learning sets it, level by level, to
%    sqrt(cell volume / nb_train) + cst_pen. Option names are character
%    arrays, matched whole and case-sensitively (in MATLAB use 'single'
%    quotes: a "double-quoted" string is not a character array).
%
%  RESULTS (all row vectors; ask for any number of them, 0 to 6)
%    train_pred  1 x nb_train predicted labels of the training points.
%    test_pred   1 x nb_test predicted labels of the test points. A point
%                that no cell on its path labels gets -2; that needs cells of
%                zero or negative total weight ('costs').
%    errors      1 x (NB_C+1). errors(1): misclassified weight over all
%                leaves (MODE 3: the total volume of the leaves predicting
%                label 0). errors(c+1): weight of the label-c points in leaves
%                predicting another label.
%    penalties   1 x (NB_C+1), the penalty terms summed over the leaves,
%                without the weights w: penalties(1) is nb_leaves * cst_pen
%                plus the terms over all points, penalties(c+1) the terms
%                over the points of label c. Terms: kind 1 none; 2 sqrt(k/N^2);
%                3 R(k)/N; 4 sqrt((k + N*volume) / N^2). A label without
%                training points gives NaN (0/0) for kinds 2-4; in MODE 2
%                (and in MODE 3 without label-0 points) its NaN cost also
%                keeps the tree from cutting at all.
%    nb_leaves   Number of leaves of the tree.
%    depth       Cuts on the longest path from the root; 0 for a single leaf.
%
%  A coordinate of exactly 1.0 belongs to the upper half of every cut.
%  Learning visits every occupied dyadic cell at every resolution that
%  max_cuts allows: its cost grows with prod(max_cuts + 1). It does not grow
%  with the label values: labels {0, 32766} cost what {0, 1} cost.
%
%  TIES. The tree is exactly optimal, and the same inputs always give the
%  same tree, bit for bit. When several trees are equally good, the order of
%  the training columns decides which one is returned: the same points in
%  another order can give another tree of the same cost (and so other
%  predictions where the equally good trees differ).
%
%  MESSAGES (in Octave each is prefixed with "zelkor_core: "), in the order
%  in which the checks run, each with the identifier
%  zelkor:zelkor_core:badInput (err.identifier in a try/catch):
%    At least 5 input arguments required
%    Must have odd number of inputs
%    Too many output arguments: zelkor_core returns at most 6 results
%    Input 1 (training points) must be a real, non-sparse double array
%        (likewise for every numeric input; an option value is named
%        'The value of option "<name>"', as in: The value of option
%        "cst_pen" must hold at least 1 value)
%    Train and test dimensions disagree
%    Input 2 (training labels) must hold at least <nb_train> values
%    ..., label of example <i> must be a finite number within the 32-bit
%        integer range (likewise for max_cuts, MODE, 'penalty', 'expermode')
%    Input 2 (training labels), label of example <i> is <v>; labels must not
%        exceed 32766
%    Train: Class out of bounds   (a negative label; "i = <i>" and
%        "class = <label + 1>" are printed first)
%    Input 1 (training points): example <i> has coordinate <x> in dimension
%        <d>; training coordinates must lie in [0, 1]
%    Input 3 (test points): example <j> has a NaN coordinate in dimension <d>
%    max_cuts must be a row vector
%    max_cuts invalid   (neither 1 nor DIM values)
%    Input 4 (max_cuts), entry <d> is <v>; cut limits must lie in 0..16
%    Input 5 (MODE) must hold at least 1 value
%    Even inputs from the 6th onward must be strings
%    Please define penalty before pen_wt
%    PENALTY variable invalid   ('pen_wt' under a kind outside 0..4)
%    Number of penalty weights must be 1 or number of classes
%    PENALTY = 4 only valid when MODE == 3
%    Number of costs must equal number of training examples
%    The value of option "<name>" is NaN; it must be finite   (likewise Inf
%        and -Inf, for 'pen_wt', 'cst_pen' and 'costs'; with several values
%        the entry is named: The value of option "costs", entry <k>, is NaN)
%    Unknown Parameter   (also for a name holding a NUL character)
%    penalty <p> needs penalty weights: give "pen_wt" (after "penalty") with
%        1 or NB_C values
%    Input 1 (training points) has no columns: learning needs at least one
%        training point   (after the parameter report)
%    The environment variable ZELKOR_MEMORY_LIMIT must be a positive whole
%        number of bytes, optionally followed by K, M or G (as in 2G); it is
%        "<text>"
%    PENALTY invalid in compute_stats   (after learning and the reports)
%  Beyond these, with identifiers of their own:
%    out of memory: this learning needs at least <size>, more than its
%        budget of <size> (<where the budget came from>); use fewer training
%        points or lower max_cuts        (zelkor:zelkor_core:outOfMemory; when
%        learning reaches the budget as it goes: needs more than its budget)
%    out of memory   (an allocation failed; zelkor:zelkor_core:outOfMemory)
%    interrupted     (Ctrl-C; zelkor:zelkor_core:interrupted)
%    max_cuts allows more than 2^64 resolution vectors (prod(max_cuts + 1));
%        lower max_cuts
%  and internal consistency failures, which should never occur ("Npoint
%  negative, this should not happen", "Uh-Oh", "Asked for parent of
%  resolution 0 cell"; zelkor:zelkor_core:internal), whose message also goes
%  to the standard error stream. A failing call returns nothing and leaves nothing allocated; the
%  session goes on.
%
%  MEMORY AND INTERRUPTS
%    Learning keeps to a memory budget: by default the memory available when
%    the call starts (MemAvailable on Linux, the physical memory elsewhere)
%    less a fifth of it, and at least 512 MB. The environment variable
%    ZELKOR_MEMORY_LIMIT, read at every call, sets another: bytes, or a
%    number followed by K, M or G (powers of 1024), e.g.
%    setenv('ZELKOR_MEMORY_LIMIT', '4G'); set to '' it is as if unset. A
%    call that cannot fit is refused at once when the shape of the problem
%    already shows it (e.g. many dimensions with many cuts: the levels in
%    the middle hold at least as many cells as there are ways to spread
%    their halvings over the dimensions), otherwise as soon as learning
%    reaches the budget. Ctrl-C stops learning and classification within a
%    fraction of a second; the call then ends with the error "interrupted".
%
%  EXAMPLE
%    x = [0.1 0.3 0.6 0.9];  y = [0 0 1 0];
%    [tr, te, err, pen, nl, dp] = zelkor_core(x, y, [0.55 0.8 1.7], 2, 1, ...
%                                             'penalty', 1, 'pen_wt', 0.1)
%    % tr = [0 0 1 0], te = [1 0 0], err = [0 0 0], pen = [0.3 0 0],
%    % nl = 3, dp = 2: [0, 0.5) and [0.75, 1] predict 0, [0.5, 0.75) 1.
%
%  INSTALLING
%    build_zelkor_core compiles the module into the folder of this file,
%    where it takes precedence over this help file. If the module lives in
%    another folder, that folder must come first on the path (in Octave,
%    help then needs the file's path: help /path/to/zelkor_core.m).
%    zelkor_demo runs a two-class example and draws the learned partition.
%
%  See also zelkor_fit, build_zelkor_core, zelkor_demo.

% SPDX-License-Identifier: GPL-3.0-or-later
% Only reached when the compiled module is not on the path ahead of this file.
error('zelkor:zelkor_core:missingModule', 'zelkor_core: the compiled module is missing; run build_zelkor_core');
end

%!test
%! % One cut along the line separates two classes exactly.
%! [train_pred, test_pred, errors, penalties, nb_leaves, depth] = zelkor_core( ...
%!     [0.1 0.2 0.7 0.9], [0 0 1 1], [0.3 0.6 1.0], 1, 1, 'penalty', 1, 'pen_wt', 0.01);
%! assert(train_pred, [0 0 1 1]);
%! assert(test_pred, [0 1 1]);
%! assert(errors, [0 0 0]);
%! assert(nb_leaves, 2);
%! assert(depth, 1);
%!test
%! % The same points in every column order give a tree of the same cost.
%! x = [0.05 0.3 0.35 0.6 0.8 0.95];
%! y = [0 1 0 1 1 0];
%! [~, ~, e1, p1] = zelkor_core(x, y, x, 3, 1, 'penalty', 1, 'pen_wt', 0.02);
%! [~, ~, e2, p2] = zelkor_core(fliplr(x), fliplr(y), x, 3, 1, 'penalty', 1, 'pen_wt', 0.02);
%! assert(e1(1) + p1(1), e2(1) + p2(1), 1e-12);
%!error <At least 5 input arguments required> zelkor_core(1, 0, 1, 1)
%!error <training coordinates must lie in \[0, 1\]> zelkor_core(2, 0, 0.5, 1, 1, 'penalty', 1)
