# SPDX-License-Identifier: GPL-3.0-or-later
"""DyadicForestClassifier: the toolbox's ensemble of shifted exact trees as a
scikit-learn estimator."""

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.validation import check_is_fitted

from . import _core
from ._validation import (
    PARAMETER_OF_OPTION,
    ParameterNote,
    add_option,
    as_int,
    encoded_labels,
    prepared_weights,
    seed_value,
    thread_options,
    tree_options,
)

# The parameters behind the ensemble's own options, beside zelkor_fit's.
PARAMETER_OF_ENSEMBLE_OPTION = dict(
    PARAMETER_OF_OPTION,
    NumTrees="n_estimators",
    Shift="shift",
    Bootstrap="bootstrap",
    FeatureScaling="feature_scaling",
)


class DyadicForestClassifier(ClassifierMixin, BaseEstimator):
    """Many exactly optimal dyadic trees, each on a grid of its own, voting
    by their averaged class shares.

    A dyadic tree cuts only at midpoints of its bounds, so where its grid
    falls bounds its error as much as the data do. Each tree of the ensemble
    is learned on its own box, the data's box doubled in width and moved by
    a random fraction of its range per feature, optionally on a bootstrap
    of the rows, and is exactly optimal for its grid. It is Octave's and
    MATLAB's ``zelkor_ensemble``: for the same data, parameters and
    ``random_state`` both learn the same trees, bit for bit, for any
    ``n_jobs``; the shifts and resamples come from the toolbox's own
    generator, never from NumPy's. All trees are learned in one call of the
    compiled core on ``n_jobs`` threads, with the GIL released; Ctrl-C stops
    it with ``KeyboardInterrupt``.

    Every parameter is one option of ``zelkor_ensemble``; ``None`` leaves the
    option out, so that the toolbox's default applies. The core checks the
    values when ``fit`` runs and raises a ``ValueError`` (a
    ``zelkor._core.ZelkorError``) naming the toolbox's option.

    Parameters
    ----------
    n_estimators : int, default=100
        The number of trees (``'NumTrees'``).
    shift : {'doubled', 'none'}, default='doubled'
        How each tree's grid is moved (``'Shift'``). 'doubled': per feature
        the box [lo, hi] of range r becomes [lo - u r, lo - u r + 2 r], u
        uniform in [0, 1) per tree and feature, and every feature the
        setting cuts gets one cut more, for the level the doubled box
        spends. 'none': every tree takes the box and cuts as given.
    bootstrap : bool, default=False
        Each tree learns from n rows drawn with replacement
        (``'Bootstrap'``), and ``oob_score_`` is set.
    feature_scaling : {'bounds', 'rank'}, default='bounds'
        ``'FeatureScaling'``: 'rank' maps each feature by the empirical
        distribution of its training values first (kept in the model and
        applied to new points), so that midpoints fall at quantiles.
    penalty_weight : float, sequence of float, {'cv', 'oob'} or None, default=None
        The trees' penalty weight (``'PenaltyWeight'``). None: zelkor_fit's
        default (0.45 for kinds 2 to 4, 0.01 for kind 1), which on the
        bundled data errs no more than a chosen weight, at no cost. 'cv'
        chooses the penalty kind, weight and cuts once with ``zelkor_cv``
        on the unshifted data; 'oob' (with ``bootstrap``) chooses the
        weight whose ensemble errs least out of bag.
    max_cuts, max_depth, mode, penalty, leaf_cost, bounds, memory_limit
        As in ``DyadicTreeClassifier``, for every tree (``penalty=None``:
        the toolbox's default kind 2, or with 'cv' the kind it chooses).
    random_state : int, RandomState or None, default=None
        The ``'Seed'`` of the shifts, the resamples and the folds of 'cv'.
        An int is the seed; None or a RandomState draws one, as
        scikit-learn's estimators do.
    n_jobs : int or None, default=None
        The threads (``'Threads'``); the ensemble is the same for every
        number. Negative numbers count back from the cores, as in joblib.

    Attributes
    ----------
    classes_ : ndarray of shape (n_classes,)
    n_classes_ : int
    n_features_in_ : int
    feature_names_in_ : ndarray of shape (n_features_in_,)
        When X has column names of str.
    model_ : dict
        The ensemble's struct as ``zelkor_ensemble`` makes it; its ``Trees``
        a list of the trees' models.
    feature_importances_ : ndarray of shape (n_features_in_,)
        The trees' importance (``zelkor_importance``) averaged.
    oob_score_ : float
        With ``bootstrap``, 1 - the out-of-bag error (rows every tree drew
        left out); NaN when no row was ever left out.
    penalty_weight_ : ndarray of shape (n_classes_,)
        The trees' penalty weight, given or chosen.

    Notes
    -----
    Validation, copies and ``sample_weight`` are as in
    ``DyadicTreeClassifier``. ``predict`` gives the class of the largest
    averaged share, ties to the first class of ``classes_``.

    Examples
    --------
    >>> import numpy as np
    >>> from zelkor import DyadicForestClassifier
    >>> X = np.array([[0.1, 0.2], [0.3, 0.9], [0.6, 0.4], [0.9, 0.8], [0.2, 0.6], [0.8, 0.1]])
    >>> y = np.array([0, 0, 1, 1, 0, 1])
    >>> forest = DyadicForestClassifier(n_estimators=20, penalty=1, penalty_weight=0.1,
    ...                                 random_state=3).fit(X, y)
    >>> forest.predict([[0.15, 0.5], [0.85, 0.5]]).tolist()
    [0, 1]
    """

    def __init__(
        self,
        n_estimators=100,
        shift="doubled",
        bootstrap=False,
        feature_scaling="bounds",
        penalty_weight=None,
        max_cuts=None,
        max_depth=None,
        mode=1,
        penalty=None,
        leaf_cost=None,
        bounds=None,
        random_state=None,
        n_jobs=None,
        memory_limit=None,
    ):
        self.n_estimators = n_estimators
        self.shift = shift
        self.bootstrap = bootstrap
        self.feature_scaling = feature_scaling
        self.penalty_weight = penalty_weight
        self.max_cuts = max_cuts
        self.max_depth = max_depth
        self.mode = mode
        self.penalty = penalty
        self.leaf_cost = leaf_cost
        self.bounds = bounds
        self.random_state = random_state
        self.n_jobs = n_jobs
        self.memory_limit = memory_limit

    def _options(self, weights):
        options = []
        add_option(options, "NumTrees", self.n_estimators, "n_estimators")
        add_option(options, "Shift", self.shift, "shift")
        add_option(options, "Bootstrap", bool(self.bootstrap) if self.bootstrap is not None else None, "bootstrap")
        add_option(options, "FeatureScaling", self.feature_scaling, "feature_scaling")
        add_option(options, "Seed", seed_value(self.random_state), "random_state")
        return options + tree_options(self, weights)

    def fit(self, X, y, sample_weight=None):
        """Learn the ensemble from X and y.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
        y : array-like of shape (n_samples,)
        sample_weight : array-like of shape (n_samples,) or None
            As in ``DyadicTreeClassifier.fit``.

        Returns
        -------
        self : DyadicForestClassifier
        """
        X, y = self._validate_data(X, y, dtype=np.float64, accept_sparse=False)
        keep, weights = prepared_weights(sample_weight, X)
        if keep is not None:
            X, y = X[keep], y[keep]
        classes, codes = encoded_labels(y)
        options = self._options(weights)
        names = getattr(self, "feature_names_in_", None)
        if names is not None:
            options += ["PredictorNames", [str(name) for name in names]]
        with ParameterNote(PARAMETER_OF_ENSEMBLE_OPTION):
            model = _core.ensemble(X, codes.astype(np.float64), options)
        self.model_ = model
        self.classes_ = classes
        self.n_classes_ = len(classes)
        self.feature_importances_ = np.asarray(model["Importance"], dtype=np.float64).reshape(-1)
        self.penalty_weight_ = np.asarray(model["PenaltyWeight"], dtype=np.float64).reshape(-1)
        oob_error = float(np.asarray(model["OOBError"]).reshape(-1)[0])
        if self.bootstrap:
            self.oob_score_ = 1.0 - oob_error
        return self

    def _validated(self, X):
        check_is_fitted(self)
        return self._validate_data(X, reset=False, dtype=np.float64, accept_sparse=False)

    def predict_proba(self, X):
        """The trees' class shares averaged (each tree's as
        ``DyadicTreeClassifier.predict_proba``), columns in the order of
        ``classes_``."""
        X = self._validated(X)
        with ParameterNote(PARAMETER_OF_ENSEMBLE_OPTION):
            _, score, _ = _core.predict(self.model_, X, thread_options(self.n_jobs), True)
        return np.asarray(score)

    def predict_log_proba(self, X):
        """The logarithm of ``predict_proba`` (-inf for a share of 0)."""
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def predict(self, X):
        """The class of the largest averaged share, ties to the first."""
        X = self._validated(X)
        with ParameterNote(PARAMETER_OF_ENSEMBLE_OPTION):
            label, _, _ = _core.predict(self.model_, X, thread_options(self.n_jobs), False)
        return self.classes_[np.asarray(label).reshape(-1).astype(np.intp)]

    def apply(self, X):
        """The 0-based leaf each tree's path reaches, one column per tree.

        Returns
        -------
        leaves : ndarray of shape (n_samples, n_estimators), int
        """
        X = self._validated(X)
        with ParameterNote(PARAMETER_OF_ENSEMBLE_OPTION):
            _, _, node = _core.predict(self.model_, X, thread_options(self.n_jobs), False)
        return np.asarray(node).astype(np.intp).reshape(-1, as_int(self.model_["NumTrees"])) - 1
