# SPDX-License-Identifier: GPL-3.0-or-later
"""scikit-learn estimators on the toolbox core: DyadicTreeClassifier and
DyadicTreeClassifierCV."""

import numbers

import numpy as np
from scipy.stats import rankdata
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core
from ._validation import (
    PARAMETER_OF_CV_OPTION,
    PARAMETER_OF_OPTION,
    ParameterNote,
    add_option,
    as_int,
    choices_value,
    depth_choices,
    depth_parameter,
    encoded_labels,
    prepared_weights,
    row_tuple,
    seed_value,
    thread_count,
    thread_options,
    tree_options,
    zero_based_folds,
)


class DyadicTree:
    """The node arrays of a learned tree, 0-based, one entry per node.

    Nodes are in pre-order (a node, its lower subtree, its upper subtree);
    the root is node 0. Row ``i`` of every array is row ``i + 1`` of the
    toolbox's model.

    Attributes
    ----------
    node_count : int
        The number of nodes N.
    n_features : int
        The number of features d.
    n_classes : int
        The number of classes K.
    n_leaves : int
        The number of leaves.
    max_depth : int
        The most cuts on one path; 0 for a single leaf.
    children_left, children_right : ndarray of shape (N,), int
        The lower and the upper half of a cut node; -1 for a leaf.
    feature : ndarray of shape (N,), int
        The feature a node cuts (0-based); -2 for a leaf.
    threshold : ndarray of shape (N,)
        The value of a node's cut in X's units (a point goes to the lower
        half when ``x[feature] < threshold``); -2 for a leaf.
    cell_lower, cell_upper : ndarray of shape (N, d)
        The corners of each node's cell, in X's units.
    label : ndarray of shape (N,), int
        The node's class, an index into ``classes_``, or -1 where the node
        has no class of its own (a point there takes the class of the
        nearest node above).
    class_counts : ndarray of shape (N, K), int
        The training points of each class in the node's cell.
    class_weights : ndarray of shape (N, K)
        Their summed weights.
    n_node_samples : ndarray of shape (N,), int
        The training points in the node's cell.
    cost : ndarray of shape (N,)
        The cost of the node's subtree (its leaf cost for a leaf).
    """

    def __init__(self, model):
        cut = np.asarray(model["CutFeature"]).reshape(-1).astype(np.intp)
        children = np.asarray(model["Children"]).astype(np.intp).reshape(-1, 2)
        leaf = cut == 0
        self.node_count = int(cut.shape[0])
        self.n_features = as_int(model["NumFeatures"])
        self.n_classes = int(np.asarray(model["ClassCounts"]).shape[1])
        self.n_leaves = as_int(model["NumLeaves"])
        self.max_depth = as_int(model["Depth"])
        self.children_left = np.where(leaf, -1, children[:, 0] - 1)
        self.children_right = np.where(leaf, -1, children[:, 1] - 1)
        self.feature = np.where(leaf, -2, cut - 1)
        self.cell_lower = np.array(model["CellLower"], dtype=np.float64)
        self.cell_upper = np.array(model["CellUpper"], dtype=np.float64)
        self.threshold = np.full(self.node_count, -2.0)
        cuts = np.flatnonzero(~leaf)
        self.threshold[cuts] = self.cell_lower[self.children_right[cuts], self.feature[cuts]]
        self.label = np.asarray(model["Label"]).reshape(-1).astype(np.intp)
        self.class_counts = np.asarray(model["ClassCounts"]).astype(np.int64)
        self.class_weights = np.array(model["ClassWeights"], dtype=np.float64)
        self.n_node_samples = self.class_counts.sum(axis=1)
        self.cost = np.array(model["Cost"], dtype=np.float64).reshape(-1)

    def __repr__(self):
        return f"DyadicTree(node_count={self.node_count}, n_leaves={self.n_leaves}, max_depth={self.max_depth})"


def _decoded_labels(classes, codes):
    """The classes_ of the codes the core predicts; where a point's path has
    no class (NaN), NaN for numeric classes (the result is then float), ''
    for texts and None for other objects, as zelkor_predict gives NaN and ''."""
    codes = np.asarray(codes, dtype=np.float64).reshape(-1)
    missing = np.isnan(codes)
    if not missing.any():
        return classes[codes.astype(np.intp)]
    if classes.dtype.kind in "US":
        labels = np.empty(codes.shape[0], dtype=classes.dtype)
        labels[missing] = ""
    elif classes.dtype.kind == "O":
        labels = np.empty(codes.shape[0], dtype=object)
        labels[missing] = None
    else:
        labels = np.full(codes.shape[0], np.nan)
    labels[~missing] = classes[codes[~missing].astype(np.intp)]
    return labels


def _name_options(estimator):
    """The column names of a DataFrame X, as the model's PredictorNames."""
    names = getattr(estimator, "feature_names_in_", None)
    return [] if names is None else ["PredictorNames", [str(name) for name in names]]


class DyadicTreeClassifier(ClassifierMixin, BaseEstimator):
    """An exactly optimal decision tree over dyadic cells.

    Maps the box of ``bounds`` onto the unit cube and learns, among all trees
    whose cuts halve a cell at its midpoint along one feature, that cut
    feature j at most ``max_cuts[j]`` times on any path and that make at
    most ``max_depth`` cuts on any path in all, one whose summed leaf cost
    is least. It learns exactly the tree of Octave's and MATLAB's
    ``zelkor_fit`` for the same data and settings, bit for bit; the learning
    runs in the compiled core with the GIL released, and Ctrl-C stops it
    with ``KeyboardInterrupt``.

    Every parameter is one option of ``zelkor_fit``; ``None`` leaves the
    option out, so that the toolbox's default applies. The toolbox core
    checks the values when ``fit`` runs and raises a ``ValueError`` (a
    ``zelkor._core.ZelkorError``) with the toolbox's message, which names
    the toolbox's option (``MaxCuts`` for ``max_cuts`` and so on).

    Parameters
    ----------
    max_cuts : int, sequence of int or None, default=None
        The most cuts along each feature on any path (``'MaxCuts'``): one
        int for every feature or one per feature, 0..16 (0 leaves a feature
        out). None: the toolbox's default, which ``zelkor_fit``'s help
        describes (chosen from the data: on more than 4 features, up to 4
        cuts on every feature under a depth budget; on at most 4, cuts on
        every feature within a budget of cells). Learning time grows with n and
        with prod(max_cuts + 1), or under a budget with the cut vectors of
        at most max_depth cuts.
    max_depth : int or None, default=None
        The most cuts on any path, over all features (``'MaxDepth'``), an int
        from 0; the tree is the optimal one among those within both limits.
        None: no budget, unless max_cuts is None too and the data have
        more than 4 features, when the toolbox's default budget applies (the deepest one a fixed allowance of work and memory
        affords; ``zelkor_fit``'s help gives the rule). The model's
        ``MaxDepth`` is the budget used (``inf`` for none).
    mode : {1, 2, 3}, default=1
        The leaf cost (``'Mode'``): 1 misclassified weight with one penalty
        over all points; 2 the same with one penalty per class; 3 (two
        classes only) a density level set of the first class.
    penalty : {1, 2, 3, 4}, default=2
        The penalty kind (``'Penalty'``): 1 constant, 2 square root, 3
        expected deviation, 4 (mode 3 only) square root growing with the
        leaf's volume.
    penalty_weight : float, sequence of float or None, default=None
        The penalty weight (``'PenaltyWeight'``), one value or one per class;
        a larger weight gives fewer leaves. None: 0.45 for kinds 2 to 4,
        0.01 for kind 1.
    leaf_cost : float or None, default=None
        A constant cost added to every leaf (``'LeafCost'``). None: 0, and
        the penalty weight for kind 1.
    bounds : array-like of shape (2, n_features) or None, default=None
        The box mapped onto the unit cube (``'Bounds'``), lower ends in row
        0; cuts fall at dyadic fractions of it, and points outside it go to
        the nearest face. None: each feature's min and max over X.
    n_jobs : int or None, default=None
        The threads learning and prediction share their work out to
        (``'Threads'``); the tree is the same for every number. None: the
        toolbox's default (``ZELKOR_THREADS`` when set, else every core);
        a negative number counts back from the machine's cores, as in joblib
        (-1 every core).
    memory_limit : int, str or None, default=None
        The most memory learning may hold (``'MemoryLimit'``): bytes, or a
        text such as ``'512M'`` or ``'2G'``. A learning that would need more
        raises ``MemoryError`` with the toolbox's message. None:
        ``ZELKOR_MEMORY_LIMIT`` when set, else the memory available less a
        margin.

    Attributes
    ----------
    classes_ : ndarray of shape (n_classes,)
        The sorted distinct labels of y (``np.unique(y)``). The core is given
        the index of each label in ``classes_`` as its label, so the core's
        classes 0..K-1 are the classes of ``classes_`` in the same order, as
        Octave's ``zelkor_fit`` sorts the same labels.
    n_classes_ : int
        The number of classes.
    n_features_in_ : int
        The number of features seen in ``fit``.
    feature_names_in_ : ndarray of shape (n_features_in_,)
        The feature names, when X has column names of str; the model keeps
        them as its PredictorNames (which the core needs distinct and not
        blank), for ``export_text``, ``plot_leaves`` and Octave.
    bounds_ : ndarray of shape (2, n_features_in_)
        The bounds used.
    tree_ : DyadicTree
        The node arrays of the tree, 0-based (see ``DyadicTree``).
    model_ : dict
        The toolbox's model, the fields of ``zelkor_fit``'s struct in its
        order as the core returns them (its ``ClassNames`` are the indices
        0..K-1 of ``classes_``). ``predict`` hands it to the core.

    Notes
    -----
    Choices of this layer, to meet scikit-learn's conventions:

    - Validation is scikit-learn's (``check_X_y``): X must be finite, in
      ``fit`` and in ``predict`` (NaN or infinity raise ``ValueError``, where
      the toolbox takes an infinity to the nearest face), y must hold class
      labels (no NaN), and sparse matrices are refused with a ``TypeError``
      (densify them with ``X.toarray()``).
    - Copies: X is copied once, into the column-after-column layout the core
      reads (another dtype is converted to float64 on the way); the core
      then reads that copy in place.
      y is handed over as the float64 indices of its labels in ``classes_``.
    - ``sample_weight``: rows of weight 0 are left out before learning (so a
      zero weight is the same as removing the sample, bounds included);
      when the remaining weights are all equal and positive the option is
      left out (the toolbox's default, 1/n each); other weights are divided
      by their largest magnitude and then by the sum of their magnitudes,
      so that they sum to 1 in magnitude as the default does. So
      ``sample_weight=w`` learns the tree ``zelkor_fit`` learns on the rows
      of nonzero weight with ``'Weights'`` so scaled.
    - A point whose path has no class (possible only with negative weights)
      is predicted NaN (numeric classes; the labels are then float), '' (text
      classes) or None, as ``zelkor_predict`` gives NaN or ''.

    Examples
    --------
    >>> import numpy as np
    >>> from zelkor import DyadicTreeClassifier
    >>> X = np.array([[0.1], [0.3], [0.6], [0.9]])
    >>> y = np.array(["no", "no", "yes", "no"])
    >>> tree = DyadicTreeClassifier(max_cuts=2, penalty=1, penalty_weight=0.1,
    ...                             bounds=[[0], [1]]).fit(X, y)
    >>> tree.get_n_leaves()
    3
    >>> tree.predict([[0.55], [0.8]]).tolist()
    ['yes', 'no']
    >>> tree.apply([[0.55], [0.8]]).tolist()
    [3, 4]
    """

    def __init__(
        self,
        max_cuts=None,
        max_depth=None,
        mode=1,
        penalty=2,
        penalty_weight=None,
        leaf_cost=None,
        bounds=None,
        n_jobs=None,
        memory_limit=None,
    ):
        self.max_cuts = max_cuts
        self.max_depth = max_depth
        self.mode = mode
        self.penalty = penalty
        self.penalty_weight = penalty_weight
        self.leaf_cost = leaf_cost
        self.bounds = bounds
        self.n_jobs = n_jobs
        self.memory_limit = memory_limit

    def _fit_options(self, weights):
        return tree_options(self, weights)

    def fit(self, X, y, sample_weight=None):
        """Learn the optimal tree from X and y.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
            The training points, in any units; finite.
        y : array-like of shape (n_samples,)
            Their labels: numbers, bools or strings.
        sample_weight : array-like of shape (n_samples,) or None
            Example weights (``'Weights'``), as the class's Notes say: zero
            rows left out, equal weights the default, others scaled to a
            magnitude sum of 1.

        Returns
        -------
        self : DyadicTreeClassifier
        """
        X, y = self._validate_data(X, y, dtype=np.float64, accept_sparse=False)
        keep, weights = prepared_weights(sample_weight, X)
        if keep is not None:
            X, y = X[keep], y[keep]
        classes, codes = encoded_labels(y)
        options = self._fit_options(weights) + _name_options(self)
        with ParameterNote(PARAMETER_OF_OPTION):
            model = _core.fit(X, codes.astype(np.float64), options)
        self._set_model(model, classes)
        return self

    def _set_model(self, model, classes):
        self.model_ = model
        self.classes_ = classes
        self.n_classes_ = len(classes)
        self.bounds_ = np.array(model["Bounds"], dtype=np.float64)
        self.tree_ = DyadicTree(model)
        return self

    def _predict_validated(self, X, scores=True):
        """The core's label codes, scores (None unless asked for) and 1-based
        leaves for a validated X."""
        with ParameterNote(PARAMETER_OF_OPTION):
            return _core.predict(self.model_, X, thread_options(self.n_jobs), scores)

    def _validated(self, X):
        check_is_fitted(self)
        return self._validate_data(X, reset=False, dtype=np.float64, accept_sparse=False)

    def predict(self, X):
        """The class of each point: the class of the deepest node on its path
        that has one.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features_in_)

        Returns
        -------
        y : ndarray of shape (n_samples,)
            Labels of ``classes_``.
        """
        label, _, _ = self._predict_validated(self._validated(X), scores=False)
        return _decoded_labels(self.classes_, label)

    def predict_proba(self, X):
        """The class shares of the leaf each point reaches.

        A leaf's class weights divided by their sum; where they do not sum to
        a positive value, those of the nearest node above whose weights do,
        and 1/K each when there is none (``zelkor_predict``'s score).

        Returns
        -------
        proba : ndarray of shape (n_samples, n_classes_)
            Columns in the order of ``classes_``.
        """
        _, score, _ = self._predict_validated(self._validated(X))
        return np.asarray(score)

    def predict_log_proba(self, X):
        """The logarithm of ``predict_proba`` (-inf for a share of 0)."""
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def apply(self, X):
        """The index of the leaf each point reaches, 0-based (a row of the
        arrays of ``tree_``).

        Returns
        -------
        leaves : ndarray of shape (n_samples,), int
        """
        _, _, node = self._predict_validated(self._validated(X), scores=False)
        return np.asarray(node).reshape(-1).astype(np.intp) - 1

    def get_depth(self):
        """The most cuts on one path of the tree; 0 for a single leaf."""
        check_is_fitted(self)
        return as_int(self.model_["Depth"])

    def get_n_leaves(self):
        """The number of leaves of the tree."""
        check_is_fitted(self)
        return as_int(self.model_["NumLeaves"])


def _weight_parameter(value):
    weights = row_tuple(value, float)
    return weights[0] if len(weights) == 1 else weights


class DyadicTreeClassifierCV(ClassifierMixin, BaseEstimator):
    """Optimal dyadic trees with their settings chosen by cross-validation.

    Learns a tree for every setting of a grid (modes x penalty kinds x
    max_cuts choices x max_depths choices x penalty weights) on every fold's training part,
    measures its weighted error on the held-out part, picks the best setting
    by ``rule`` and refits it on all the data: Octave's ``zelkor_cv``, in one
    call into the compiled core that runs every learning on ``n_jobs``
    threads, with the GIL released. The same data, settings and
    ``random_state`` give the same folds, errors and choice as ``zelkor_cv``
    with the same ``'Seed'``, bit for bit.

    Each grid parameter is a list of choices. ``None`` leaves an option out
    so that the toolbox's default applies; the core checks the values and
    raises the toolbox's ``ValueError``.

    Parameters
    ----------
    penalties : sequence of int or None, default=(2, 3)
        The penalty kinds of the grid (``'Penalty'``), 1..4; kind 4 is
        combined with mode 3 only.
    penalty_weights : sequence or None, default=None
        The penalty weights (``'PenaltyWeight'``): a list of choices, each a
        weight for every class or a sequence of one weight per class (or a
        2-D array, one choice per row). None: 20 weights per kind, spaced
        evenly in log over the range the data make sensible (see
        ``help zelkor_cv`` in Octave for the formula).
    max_cuts : int, sequence or None, default=None
        The cut limits (``'MaxCuts'``): a list of choices, each an int for
        every feature or a sequence of one int per feature (or a 2-D array,
        one choice per row); ``[2, 4]`` is two choices, ``[(3, 0), (2, 2)]``
        two choices per feature. None: the toolbox's default (with
        ``max_depths``, below).
    max_depths : sequence of int or None, default=None
        The depth budgets of the grid (``'MaxDepth'``): a list of choices,
        each an int from 0 (the most cuts on any path, over all features)
        or None for no budget. None: no budget when max_cuts is given;
        when neither is, the toolbox's default: on more than 4 features, up
        to 4 cuts on every feature and the deepest budget a fixed allowance
        of work and memory affords with the two below it; on at most 4, 2
        max_cuts choices that give the features of most between-class
        variance a budget of cells, without a budget (``help zelkor_cv`` in
        Octave).
    modes : sequence of int or None, default=(1,)
        The modes of the grid (``'Mode'``), 1..3.
    cv : int, array-like, splitter, iterable or None, default=10
        The folds: an int is the number of stratified folds (``'KFold'``),
        drawn by the core's own generator from ``random_state``; a class
        needs at least that many samples, or the core raises ``ValueError``
        (choose a smaller ``cv`` or give folds). An array of n_samples
        0-based fold indices 0..F-1 gives the folds (``'Folds'``, every fold
        used, F >= 2). A scikit-learn splitter (``StratifiedKFold``,
        ``GroupKFold``, ...) or an iterable of (train, test) index pairs is
        turned into fold indices: every sample must be in exactly one test
        fold and each split must train on all the other samples, else
        ``ValueError``. None: the toolbox's default, 10 stratified folds.
    rule : {'min', '1se'}, default='min'
        How the best setting is chosen (``'Rule'``): 'min' the lowest mean
        error, ties to the fewer leaves on average and then the earlier
        setting; '1se' the fewest leaves among the settings within one
        standard error of the min rule's error, ties to the lower error and
        then the earlier setting.
    random_state : int, RandomState or None, default=0
        The seed of the stratified folds (``'Seed'``, 0..2**53). None or a
        RandomState draws a seed from numpy's generator, as scikit-learn's
        estimators do. Not used with explicit folds.
    leaf_cost, bounds, memory_limit :
        As for ``DyadicTreeClassifier``, for every setting (the memory limit
        is shared evenly by the learnings running at once).
    n_jobs : int or None, default=None
        The threads of the grid (``'Threads'``); results are the same for
        every number. None: the toolbox's default, every core.
    verbose : bool, default=False
        Print a progress line about every ten seconds of a long grid
        (``'Verbose'``).

    Attributes
    ----------
    cv_results_ : dict of ndarrays
        In the shape of ``GridSearchCV``'s, one entry per setting in the
        grid's order (mode, penalty, max_cuts, max_depth, penalty weight,
        the last varying fastest): ``params`` (dicts of
        ``DyadicTreeClassifier``'s parameters mode, penalty, penalty_weight,
        max_cuts, max_depth (None for no budget)),
        ``param_<name>``, ``split<k>_test_score`` (1 - fold k's error),
        ``mean_test_score`` (1 - the mean error), ``std_test_score`` (the
        standard deviation of the split scores, as ``GridSearchCV`` has
        it), ``rank_test_score`` (by ``mean_test_score``, 1 the best, ties
        sharing the least rank); and the toolbox's ``mean_test_error``,
        ``se_test_error`` (the standard error the '1se' rule uses) and
        ``mean_n_leaves``.
    best_index_ : int
        The index of the chosen setting, 0-based. With ``rule='1se'``, or
        after a tie broken by leaves, its rank need not be 1.
    best_params_ : dict
        ``cv_results_['params'][best_index_]``.
    best_score_ : float
        Its ``mean_test_score``.
    best_estimator_ : DyadicTreeClassifier
        A fitted classifier with the best settings and this estimator's
        data options, whose model is the core's refit on all the data;
        ``predict``, ``predict_proba``, ``apply`` and ``score`` go through it.
    classes_, n_features_in_, feature_names_in_ :
        As for ``DyadicTreeClassifier``.
    folds_ : ndarray of shape (n_samples,), int
        The fold of each sample, 0-based (of the rows learned from, when
        zero weights left some out).
    n_splits_ : int
        The number of folds.

    Notes
    -----
    X, y and ``sample_weight`` are validated and converted as for
    ``DyadicTreeClassifier`` (zero-weight rows are left out before the folds
    are made, equal weights are the default, others are scaled to a
    magnitude sum of 1; the core needs them non-negative here).

    The default of 10 stratified folds needs 10 samples of every class, and
    the core refuses fewer (it makes no smaller folds of its own accord).
    scikit-learn's ``check_estimator`` fits data sets with fewer, so it is
    run on ``DyadicTreeClassifierCV(cv=StratifiedKFold(3))``, whose folds
    scikit-learn makes; with it every check passes.

    Examples
    --------
    >>> import numpy as np
    >>> from zelkor import DyadicTreeClassifierCV
    >>> i = np.arange(1, 41)
    >>> X = np.column_stack([i / 40, (7 * i % 40) / 40])
    >>> y = X[:, 0] + 0.3 * X[:, 1] > 0.6
    >>> search = DyadicTreeClassifierCV(cv=4, max_cuts=3, penalties=[2],
    ...                                 penalty_weights=[0.05, 0.5, 5]).fit(X, y)
    >>> search.best_params_["penalty_weight"]
    0.5
    >>> search.predict([[0.9, 0.5]]).tolist()
    [True]
    """

    def __init__(
        self,
        penalties=(2, 3),
        penalty_weights=None,
        max_cuts=None,
        max_depths=None,
        modes=(1,),
        cv=10,
        rule="min",
        random_state=0,
        leaf_cost=None,
        bounds=None,
        n_jobs=None,
        memory_limit=None,
        verbose=False,
    ):
        self.penalties = penalties
        self.penalty_weights = penalty_weights
        self.max_cuts = max_cuts
        self.max_depths = max_depths
        self.modes = modes
        self.cv = cv
        self.rule = rule
        self.random_state = random_state
        self.leaf_cost = leaf_cost
        self.bounds = bounds
        self.n_jobs = n_jobs
        self.memory_limit = memory_limit
        self.verbose = verbose

    def _cv_options(self, X, y, codes, n_classes, weights, groups):
        options = []
        add_option(options, "Mode", self.modes, "modes")
        add_option(options, "Penalty", self.penalties, "penalties")
        if self.penalty_weights is not None:
            options += ["PenaltyWeight", choices_value(self.penalty_weights, n_classes, "penalty_weights")]
        if self.max_cuts is not None:
            options += ["MaxCuts", choices_value(self.max_cuts, X.shape[1], "max_cuts")]
        if self.max_depths is not None:
            options += ["MaxDepth", depth_choices(self.max_depths)]
        add_option(options, "LeafCost", self.leaf_cost, "leaf_cost")
        add_option(options, "Bounds", self.bounds, "bounds")
        if weights is not None:
            options += ["Weights", weights.reshape(1, -1)]
        cv = self.cv
        if cv is None or (isinstance(cv, numbers.Integral) and not isinstance(cv, bool)):
            if cv is not None:
                options += ["KFold", float(cv)]
            options += ["Seed", float(seed_value(self.random_state))]
        else:
            folds = zero_based_folds(cv, X, y, groups)
            options += ["Folds", (folds + 1).reshape(-1, 1)]
        add_option(options, "Rule", self.rule, "rule")
        add_option(options, "Threads", thread_count(self.n_jobs), "n_jobs")
        add_option(options, "MemoryLimit", self.memory_limit, "memory_limit")
        options += ["Verbose", bool(self.verbose)]
        return options

    def fit(self, X, y, sample_weight=None, groups=None):
        """Cross-validate the grid, choose the best setting and refit it.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
        y : array-like of shape (n_samples,)
        sample_weight : array-like of shape (n_samples,) or None
            Example weights (``'Weights'``): each training part learns with
            its examples' weights, and the error counts each held-out
            example with its weight.
        groups : array-like of shape (n_samples,) or None
            Group labels, for a splitter given as ``cv`` that uses them.

        Returns
        -------
        self : DyadicTreeClassifierCV
        """
        X, y = self._validate_data(X, y, dtype=np.float64, accept_sparse=False)
        keep, weights = prepared_weights(sample_weight, X)
        if keep is not None:
            X, y = X[keep], y[keep]
            if groups is not None:
                groups = np.asarray(groups)[keep]
        classes, codes = encoded_labels(y)
        options = self._cv_options(X, y, codes, len(classes), weights, groups) + _name_options(self)
        with ParameterNote(PARAMETER_OF_CV_OPTION):
            result = _core.cv(X, codes.astype(np.float64), options)
        self._set_result(result, classes)
        return self

    def _set_result(self, result, classes):
        grid = result["Grid"]
        fold_error = np.asarray(result["FoldError"], dtype=np.float64)
        error = np.asarray(result["Error"], dtype=np.float64).reshape(-1)
        scores = 1 - fold_error
        params = [
            {
                "mode": as_int(s["Mode"]),
                "penalty": as_int(s["Penalty"]),
                "penalty_weight": _weight_parameter(s["PenaltyWeight"]),
                "max_cuts": row_tuple(s["MaxCuts"], int),
                "max_depth": depth_parameter(s["MaxDepth"]),
            }
            for s in grid
        ]
        results = {"params": params}
        for name in ("mode", "penalty", "penalty_weight", "max_cuts", "max_depth"):
            column = np.empty(len(params), dtype=object)
            column[:] = [p[name] for p in params]
            results[f"param_{name}"] = np.ma.MaskedArray(column, mask=False)
        for k in range(fold_error.shape[1]):
            results[f"split{k}_test_score"] = scores[:, k]
        results["mean_test_score"] = 1 - error
        results["std_test_score"] = np.std(scores, axis=1)
        results["rank_test_score"] = rankdata(-(1 - error), method="min").astype(np.int32)
        results["mean_test_error"] = error
        results["se_test_error"] = np.asarray(result["ErrorSE"], dtype=np.float64).reshape(-1)
        results["mean_n_leaves"] = np.asarray(result["NumLeaves"], dtype=np.float64).reshape(-1)
        self.cv_results_ = results
        self.best_index_ = as_int(result["BestIndex"]) - 1
        self.best_params_ = dict(params[self.best_index_])
        self.best_score_ = float(results["mean_test_score"][self.best_index_])
        self.folds_ = np.asarray(result["Folds"]).reshape(-1).astype(np.intp) - 1
        self.n_splits_ = int(fold_error.shape[1])
        self.classes_ = classes
        self.n_classes_ = len(classes)
        best = DyadicTreeClassifier(
            leaf_cost=self.leaf_cost,
            bounds=self.bounds,
            n_jobs=self.n_jobs,
            memory_limit=self.memory_limit,
            **self.best_params_,
        )
        best.n_features_in_ = self.n_features_in_
        if hasattr(self, "feature_names_in_"):
            best.feature_names_in_ = self.feature_names_in_
        self.best_estimator_ = best._set_model(result["Model"], classes)

    def _best_validated(self, X):
        check_is_fitted(self)
        return self._validate_data(X, reset=False, dtype=np.float64, accept_sparse=False)

    def predict(self, X):
        """The best estimator's classes for X (see DyadicTreeClassifier.predict)."""
        X = self._best_validated(X)
        label, _, _ = self.best_estimator_._predict_validated(X, scores=False)
        return _decoded_labels(self.classes_, label)

    def predict_proba(self, X):
        """The best estimator's class shares for X (see DyadicTreeClassifier.predict_proba)."""
        X = self._best_validated(X)
        _, score, _ = self.best_estimator_._predict_validated(X)
        return np.asarray(score)

    def predict_log_proba(self, X):
        """The logarithm of ``predict_proba``."""
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def apply(self, X):
        """The best estimator's leaf of each point, 0-based."""
        X = self._best_validated(X)
        _, _, node = self.best_estimator_._predict_validated(X, scores=False)
        return np.asarray(node).reshape(-1).astype(np.intp) - 1
