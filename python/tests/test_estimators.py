# SPDX-License-Identifier: GPL-3.0-or-later
"""DyadicTreeClassifier and DyadicTreeClassifierCV as scikit-learn estimators:
scikit-learn's own checks, the mapping of parameters, labels and weights
onto the core, scikit-learn's tools around them, copies, errors and
thread counts."""

import copy
import csv
import doctest
import pathlib
import pickle

import numpy as np
import pytest
import scipy.sparse
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.model_selection import (
    GridSearchCV,
    GroupKFold,
    KFold,
    ShuffleSplit,
    StratifiedKFold,
    TimeSeriesSplit,
    cross_val_score,
)
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler
from sklearn.utils.estimator_checks import check_estimator

import zelkor
from zelkor import DyadicTreeClassifier, DyadicTreeClassifierCV, _core

REPO = pathlib.Path(__file__).resolve().parents[2]

# The node arrays and settings of a model; ClassNames, the classes' indices
# here, are compared apart.
MODEL_FIELDS = (
    "NumFeatures", "Bounds", "MaxCuts", "MaxDepth", "Mode", "Penalty", "PenaltyWeight", "LeafCost", "NumLeaves", "Depth",
    "CutFeature", "Children", "CellLower", "CellUpper", "Label", "ClassCounts", "ClassWeights", "Cost",
)


def load_csv(name):
    with open(REPO / "data" / name, newline="", encoding="utf-8") as stream:
        rows = list(csv.reader(stream))[1:]
    return np.array([[float(v) for v in row[:-1]] for row in rows]), np.array([row[-1] for row in rows])


def two_class_data(n=600, seed=0):
    rng = np.random.RandomState(seed)
    X = rng.uniform(size=(n, 2))
    y = (X[:, 0] + 0.5 * X[:, 1] > 0.7).astype(int)
    flip = rng.uniform(size=n) < 0.1
    y[flip] = 1 - y[flip]
    return X, y


def assert_same_model(a, b):
    assert list(a) == list(b)
    for name in a:
        if isinstance(a[name], list):
            assert a[name] == b[name], name
        else:
            np.testing.assert_array_equal(a[name], b[name], err_msg=name)


# The example of zelkor_fit's and zelkor_view's help: four points of [0, 1].
FOUR_X = np.array([[0.1], [0.3], [0.6], [0.9]])
FOUR_SETTINGS = dict(max_cuts=2, penalty=1, penalty_weight=0.1, bounds=[[0], [1]])


# ---- scikit-learn's checks

@pytest.mark.parametrize(
    "estimator",
    # zelkor_cv's default of 10 stratified folds needs 10 samples of every
    # class, more than the checks' small data sets have; three folds that
    # scikit-learn makes are turned into the core's folds.
    [DyadicTreeClassifier(), DyadicTreeClassifierCV(cv=StratifiedKFold(3))],
    ids=["DyadicTreeClassifier", "DyadicTreeClassifierCV"],
)
def test_check_estimator(estimator):
    check_estimator(estimator)


def test_docstring_examples_run():
    for module in (zelkor._estimators, zelkor._display):
        result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
        assert result.attempted > 0 and result.failed == 0, module.__name__


# ---- the tree of a known example

def test_four_points_tree_and_predictions():
    tree = DyadicTreeClassifier(**FOUR_SETTINGS).fit(FOUR_X, [0, 0, 1, 0])
    assert tree.get_n_leaves() == 3 and tree.get_depth() == 2
    t = tree.tree_
    assert t.node_count == 5
    np.testing.assert_array_equal(t.children_left, [1, -1, 3, -1, -1])
    np.testing.assert_array_equal(t.children_right, [2, -1, 4, -1, -1])
    np.testing.assert_array_equal(t.feature, [0, -2, 0, -2, -2])
    np.testing.assert_array_equal(t.threshold, [0.5, -2, 0.75, -2, -2])
    np.testing.assert_array_equal(t.cell_lower[:, 0], [0, 0, 0.5, 0.5, 0.75])
    np.testing.assert_array_equal(t.cell_upper[:, 0], [1, 0.5, 1, 0.75, 1])
    np.testing.assert_array_equal(t.label, [0, 0, 0, 1, 0])
    np.testing.assert_array_equal(t.class_counts, [[3, 1], [2, 0], [1, 1], [0, 1], [1, 0]])
    np.testing.assert_array_equal(t.n_node_samples, [4, 2, 2, 1, 1])
    np.testing.assert_array_equal(t.class_weights, t.class_counts / 4)
    np.testing.assert_array_equal(tree.bounds_, [[0], [1]])
    new = [[0.55], [0.2], [1.5], [-3.0]]  # outside the bounds: the nearest face
    np.testing.assert_array_equal(tree.predict(new), [1, 0, 0, 0])
    np.testing.assert_array_equal(tree.apply(new), [3, 1, 4, 1])
    np.testing.assert_array_equal(tree.predict_proba(new), [[0, 1], [1, 0], [1, 0], [1, 0]])
    assert tree.score(FOUR_X, [0, 0, 1, 0]) == 1.0


@pytest.mark.parametrize(
    "labels",
    [
        np.array([10, 10, 20, 10]),
        np.array([-2.0, -2.0, 7.0, -2.0]),
        np.array([False, False, True, False]),
        np.array(["no", "no", "yes", "no"]),
        np.array(["no", "no", "yes", "no"], dtype=object),
        ["b", "b", "a", "b"],  # 'a' sorts first: class 0 is the minority here
    ],
    ids=["int", "float", "bool", "str", "object", "list-of-str"],
)
def test_labels_of_any_kind(labels):
    tree = DyadicTreeClassifier(**FOUR_SETTINGS).fit(FOUR_X, labels)
    classes = np.unique(labels)
    np.testing.assert_array_equal(tree.classes_, classes)
    assert tree.classes_.dtype == classes.dtype
    # The core's classes are the indices of classes_.
    np.testing.assert_array_equal(tree.model_["ClassNames"], [[0.0], [1.0]])
    predicted = tree.predict(FOUR_X)
    np.testing.assert_array_equal(predicted, np.asarray(labels))
    assert predicted.dtype == classes.dtype
    minority = list(classes).index(np.asarray(labels)[2])
    leaf = tree.apply([[0.55]])[0]
    assert tree.tree_.label[leaf] == minority
    assert tree.predict_proba([[0.55]])[0, minority] == 1.0


@pytest.mark.parametrize(
    "y",
    [
        np.array([3, -7, 3, 12, -7], dtype=np.int64),
        np.array([-128, 127, 0, -128], dtype=np.int8),
        np.array([2**64 - 1, 5, 2**64 - 1], dtype=np.uint64),  # beyond int64: sorted instead
        np.array([0, 10**12, 5]),  # a range far wider than n: sorted instead
        np.array([True, False, True]),
        np.array([2.0, -1.0, 2.0]),
        np.array(["b", "a", "c", "a"]),
    ],
    ids=["int64", "int8-extremes", "uint64-large", "wide-range", "bool", "float", "str"],
)
def test_label_encoding_is_numpy_unique(y):
    from zelkor._validation import encoded_labels

    classes, codes = encoded_labels(y)
    expected_classes, expected_codes = np.unique(y, return_inverse=True)
    np.testing.assert_array_equal(classes, expected_classes)
    assert classes.dtype == expected_classes.dtype
    np.testing.assert_array_equal(codes, expected_codes)


def test_one_class_and_many_classes():
    X = np.arange(12, dtype=float).reshape(-1, 1)
    one = DyadicTreeClassifier().fit(X, ["only"] * 12)
    np.testing.assert_array_equal(one.predict([[3.0], [100.0]]), ["only", "only"])
    np.testing.assert_array_equal(one.predict_proba([[3.0]]), [[1.0]])
    y = np.repeat([5, 1, 9, 3], 3)
    many = DyadicTreeClassifier(max_cuts=4, penalty_weight=0.0).fit(X, y)
    np.testing.assert_array_equal(many.classes_, [1, 3, 5, 9])
    np.testing.assert_array_equal(many.predict(X), y)
    assert many.predict_proba(X).shape == (12, 4)


def test_no_class_on_a_path_is_nan_or_empty():
    # Negative weights everywhere leave every node without a class of its own.
    for labels, missing in ((np.array([1, 2, 1, 2]), None), (np.array(["a", "b", "a", "b"]), "")):
        tree = DyadicTreeClassifier(max_cuts=2).fit(FOUR_X, labels, sample_weight=[-1.0, -1, -1, -1])
        np.testing.assert_array_equal(tree.tree_.label, [-1])
        predicted = tree.predict(FOUR_X)
        if missing is None:
            assert predicted.dtype == np.float64 and np.isnan(predicted).all()
        else:
            assert list(predicted) == [""] * 4
        np.testing.assert_array_equal(tree.predict_proba(FOUR_X), np.full((4, 2), 0.5))


# ---- parameters onto the core's options

@pytest.mark.parametrize(
    "parameters, options",
    [
        ({}, []),
        (dict(max_cuts=3), ["MaxCuts", 3]),
        (dict(max_cuts=[4, 1]), ["MaxCuts", np.array([[4.0, 1.0]])]),
        (dict(max_depth=2), ["MaxDepth", 2]),
        (dict(max_cuts=3, max_depth=np.inf), ["MaxCuts", 3, "MaxDepth", np.inf]),
        (dict(mode=2, penalty=3), ["Mode", 2, "Penalty", 3]),
        (dict(penalty=1, penalty_weight=0.02, leaf_cost=0.001), ["Penalty", 1, "PenaltyWeight", 0.02, "LeafCost", 0.001]),
        (dict(penalty_weight=[0.2, 0.9]), ["PenaltyWeight", np.array([[0.2, 0.9]])]),
        (dict(bounds=[[-1, 0], [2, 3]]), ["Bounds", np.array([[-1.0, 0.0], [2.0, 3.0]])]),
        (dict(memory_limit="512M", n_jobs=3), ["MemoryLimit", "512M", "Threads", 3]),
    ],
    ids=["defaults", "max_cuts", "max_cuts-per-feature", "max_depth", "max_depth-inf", "mode-penalty", "kind-1", "per-class-weights", "bounds",
         "memory-threads"],
)
def test_parameters_learn_what_the_options_learn(parameters, options):
    X, y = two_class_data()
    tree = DyadicTreeClassifier(**parameters).fit(X, y)
    base = [] if "mode" in parameters else ["Mode", 1]
    base += [] if "penalty" in parameters else ["Penalty", 2]
    model = _core.fit(X, y.astype(float), base + options)
    assert_same_model({k: tree.model_[k] for k in MODEL_FIELDS}, {k: model[k] for k in MODEL_FIELDS})


@pytest.mark.parametrize("n_jobs, threads", [(None, None), (1, 1), (4, 4), (-1, "all"), (-2, "all but one")])
def test_n_jobs_counts_as_joblib(n_jobs, threads):
    from joblib import cpu_count

    from zelkor._validation import thread_count

    expected = {"all": cpu_count(), "all but one": max(1, cpu_count() - 1)}.get(threads, threads)
    assert thread_count(n_jobs) == expected


# ---- sample_weight

def test_unit_weights_are_no_weights():
    X, y = two_class_data()
    plain = DyadicTreeClassifier().fit(X, y)
    for weights in (np.ones(len(y)), np.full(len(y), 3.5)):
        weighted = DyadicTreeClassifier().fit(X, y, sample_weight=weights)
        assert_same_model(plain.model_, weighted.model_)


def test_zero_weights_remove_the_samples():
    X, y = two_class_data()
    weights = np.ones(len(y))
    weights[::3] = 0
    X_far = X.copy()
    X_far[::3] = 7.0  # they would widen the bounds if they were kept
    kept = weights != 0
    removed = DyadicTreeClassifier().fit(X[kept], y[kept])
    zero = DyadicTreeClassifier().fit(X_far, y, sample_weight=weights)
    assert_same_model(removed.model_, zero.model_)
    with pytest.raises(ValueError, match="0 for every sample"):
        DyadicTreeClassifier().fit(X, y, sample_weight=np.zeros(len(y)))


def test_weights_are_scaled_to_a_magnitude_sum_of_one():
    X, y = two_class_data()
    weights = np.random.RandomState(1).uniform(0.5, 4, size=len(y))
    expected = weights / np.max(weights)
    expected = expected / np.sum(expected)
    tree = DyadicTreeClassifier(max_cuts=5).fit(X, y, sample_weight=weights)
    model = _core.fit(X, y.astype(float), ["MaxCuts", 5, "Mode", 1, "Penalty", 2, "Weights", expected])
    assert_same_model({k: tree.model_[k] for k in MODEL_FIELDS}, {k: model[k] for k in MODEL_FIELDS})
    # Scaling every weight does not change the tree.
    scaled = DyadicTreeClassifier(max_cuts=5).fit(X, y, sample_weight=weights * 1e6)
    np.testing.assert_array_equal(scaled.tree_.cost, tree.tree_.cost)
    np.testing.assert_array_equal(scaled.tree_.label, tree.tree_.label)


# ---- scikit-learn's tools around the estimators

def test_pipeline_grid_search_and_cross_val_score():
    X, y = load_csv("iris.csv")
    grid = {"dyadictreeclassifier__penalty_weight": [0.1, 0.45, 2.0], "dyadictreeclassifier__max_cuts": [1, 2]}
    search = GridSearchCV(make_pipeline(MinMaxScaler(), DyadicTreeClassifier()), grid, cv=StratifiedKFold(4))
    search.fit(X, y)
    folds = list(StratifiedKFold(4).split(X, y))
    for params, mean in zip(search.cv_results_["params"], search.cv_results_["mean_test_score"]):
        scores = []
        for train, test in folds:
            scaler = MinMaxScaler().fit(X[train])
            tree = DyadicTreeClassifier(
                penalty_weight=params["dyadictreeclassifier__penalty_weight"],
                max_cuts=params["dyadictreeclassifier__max_cuts"],
            ).fit(scaler.transform(X[train]), y[train])
            scores.append(np.mean(tree.predict(scaler.transform(X[test])) == y[test]))
        assert mean == pytest.approx(np.mean(scores), abs=1e-12)
    best = search.best_estimator_
    assert best.score(X, y) > 0.9
    scores = cross_val_score(DyadicTreeClassifier(max_cuts=2), X, y, cv=StratifiedKFold(5))
    manual = [
        DyadicTreeClassifier(max_cuts=2).fit(X[train], y[train]).score(X[test], y[test])
        for train, test in StratifiedKFold(5).split(X, y)
    ]
    np.testing.assert_array_equal(scores, manual)
    cv_scores = cross_val_score(DyadicTreeClassifierCV(cv=3, penalties=[2]), X, y, cv=StratifiedKFold(3))
    assert cv_scores.shape == (3,) and np.all(cv_scores > 0.8)


@pytest.mark.parametrize("make", [lambda: DyadicTreeClassifier(max_cuts=4), lambda: DyadicTreeClassifierCV(cv=4),
                                  lambda: DyadicTreeClassifier(max_cuts=4, max_depth=3),
                                  lambda: DyadicTreeClassifierCV(cv=4, max_cuts=[3], max_depths=[2, None])],
                         ids=["DyadicTreeClassifier", "DyadicTreeClassifierCV", "max_depth", "max_depths"])
def test_pickle_deepcopy_and_clone(make):
    X, y = two_class_data()
    fitted = make().fit(X, np.where(y == 1, "in", "out"))
    for copied in (pickle.loads(pickle.dumps(fitted)), copy.deepcopy(fitted)):
        np.testing.assert_array_equal(copied.predict(X), fitted.predict(X))
        np.testing.assert_array_equal(copied.predict_proba(X), fitted.predict_proba(X))
        np.testing.assert_array_equal(copied.apply(X), fitted.apply(X))
        np.testing.assert_array_equal(copied.classes_, fitted.classes_)
    fresh = clone(fitted)
    assert fresh.get_params() == fitted.get_params()
    with pytest.raises(NotFittedError):
        fresh.predict(X)
    np.testing.assert_array_equal(fresh.fit(X, np.where(y == 1, "in", "out")).predict(X), fitted.predict(X))


def test_feature_names_are_kept_and_checked():
    pandas = pytest.importorskip("pandas")
    X, y = two_class_data()
    frame = pandas.DataFrame(X, columns=["width", "height"])
    tree = DyadicTreeClassifier(max_cuts=3).fit(frame, y)
    np.testing.assert_array_equal(tree.feature_names_in_, ["width", "height"])
    with pytest.warns(UserWarning, match="does not have valid feature names"):
        np.testing.assert_array_equal(tree.predict(frame), tree.predict(X))
    with pytest.raises(ValueError, match="feature names"):
        tree.predict(frame.rename(columns={"width": "w"}))
    # The model keeps them for export_text, plot_leaves and Octave.
    assert tree.model_["PredictorNames"] == ["width", "height"]
    assert "width <" in zelkor.export_text(tree) or "height <" in zelkor.export_text(tree)
    plain = DyadicTreeClassifier(max_cuts=3).fit(X, y)
    assert not hasattr(plain, "feature_names_in_") and plain.model_["PredictorNames"] == ["x1", "x2"]
    with pytest.raises(ValueError, match="PredictorNames must be 2 distinct names"):
        DyadicTreeClassifier().fit(pandas.DataFrame(X, columns=["a", ""]), y)


# ---- errors

X2, Y2 = two_class_data(60)

BAD_FITS = [
    # (what, estimator, X, y, fit keywords, exception, message, identifier)
    ("NaN in X", DyadicTreeClassifier(), np.where(X2 > 0.9, np.nan, X2), Y2, {}, ValueError, "NaN", None),
    ("Inf in X", DyadicTreeClassifier(), np.where(X2 > 0.9, np.inf, X2), Y2, {}, ValueError, "infinity", None),
    ("sparse X", DyadicTreeClassifier(), scipy.sparse.csr_matrix(X2), Y2, {}, TypeError, "sparse", None),
    ("1-D X", DyadicTreeClassifier(), X2[:, 0], Y2, {}, ValueError, "2D array", None),
    ("no rows", DyadicTreeClassifier(), X2[:0], Y2[:0], {}, ValueError, "0 sample", None),
    ("continuous y", DyadicTreeClassifier(), X2, X2[:, 0], {}, ValueError, "Unknown label type", None),
    ("y too short", DyadicTreeClassifier(), X2, Y2[:-1], {}, ValueError, "inconsistent numbers of samples", None),
    ("NaN in weights", DyadicTreeClassifier(), X2, Y2, dict(sample_weight=np.r_[np.nan, np.ones(59)]),
     ValueError, "NaN", None),
    ("weights too short", DyadicTreeClassifier(), X2, Y2, dict(sample_weight=np.ones(59)), ValueError, r"\(59,\)", None),
    ("max_cuts 17", DyadicTreeClassifier(max_cuts=17), X2, Y2, {}, ValueError, "MaxCuts must be", "MaxCuts"),
    ("max_cuts of 3 features", DyadicTreeClassifier(max_cuts=[1, 2, 3]), X2, Y2, {}, ValueError, "MaxCuts", "MaxCuts"),
    ("max_cuts text", DyadicTreeClassifier(max_cuts="six"), X2, Y2, {}, ValueError, "MaxCuts", "MaxCuts"),
    ("max_cuts object", DyadicTreeClassifier(max_cuts=object()), X2, Y2, {}, TypeError, "max_cuts", None),
    ("mode 4", DyadicTreeClassifier(mode=4), X2, Y2, {}, ValueError, r"Mode must be one of \[1 2 3\]", "Mode"),
    ("mode 3, three classes", DyadicTreeClassifier(mode=3), X2, np.arange(60) % 3, {}, ValueError,
     "Mode 3 needs exactly two classes", "Mode"),
    ("penalty 5", DyadicTreeClassifier(penalty=5), X2, Y2, {}, ValueError, "Penalty must be", "Penalty"),
    ("penalty 4, mode 1", DyadicTreeClassifier(penalty=4), X2, Y2, {}, ValueError, "Penalty 4 needs Mode 3", "Penalty"),
    ("negative weight", DyadicTreeClassifier(penalty_weight=-1), X2, Y2, {}, ValueError, "PenaltyWeight", "PenaltyWeight"),
    ("3 weights, 2 classes", DyadicTreeClassifier(penalty_weight=[1, 2, 3]), X2, Y2, {}, ValueError, "one per class",
     "PenaltyWeight"),
    ("negative leaf cost", DyadicTreeClassifier(leaf_cost=-1), X2, Y2, {}, ValueError, "LeafCost", "LeafCost"),
    ("bounds of one row", DyadicTreeClassifier(bounds=[[0, 0]]), X2, Y2, {}, ValueError, "Bounds must be 2 x 2", "Bounds"),
    ("bounds upside down", DyadicTreeClassifier(bounds=[[1, 1], [0, 0]]), X2, Y2, {}, ValueError, "lower ends in row 1",
     "Bounds"),
    ("n_jobs 0", DyadicTreeClassifier(n_jobs=0), X2, Y2, {}, ValueError, "Threads must be", "Threads"),
    ("memory_limit text", DyadicTreeClassifier(memory_limit="lots"), X2, Y2, {}, ValueError, "MemoryLimit must be",
     "MemoryLimit"),
    ("memory budget", DyadicTreeClassifier(memory_limit=1000), X2, Y2, {}, MemoryError,
     "out of memory: this learning needs at least .* more than its budget of 1000 bytes", "outOfMemory"),
    ("cv 1", DyadicTreeClassifierCV(cv=1), X2, Y2, {}, ValueError, "KFold must be an integer in 2..60", "KFold"),
    ("cv over a class", DyadicTreeClassifierCV(cv=40), X2, Y2, {}, ValueError, "stratified folds need at least", "KFold"),
    ("one fold", DyadicTreeClassifierCV(cv=np.zeros(60)), X2, Y2, {}, ValueError, "F at least 2", "Folds"),
    ("folds too short", DyadicTreeClassifierCV(cv=np.arange(59) % 2), X2, Y2, {}, ValueError, "Folds must hold 60",
     "Folds"),
    ("overlapping test folds", DyadicTreeClassifierCV(cv=ShuffleSplit(3, random_state=0)), X2, Y2, {}, ValueError,
     "exactly one test fold", None),
    ("forward chaining", DyadicTreeClassifierCV(cv=TimeSeriesSplit(3)), X2, Y2, {}, ValueError,
     "outside its test fold", None),
    ("not a split", DyadicTreeClassifierCV(cv=[(np.arange(30),)]), X2, Y2, {}, ValueError, "pair", None),
    ("rule max", DyadicTreeClassifierCV(rule="max"), X2, Y2, {}, ValueError, "Rule must be 'min' or '1se'", "Rule"),
    ("negative seed", DyadicTreeClassifierCV(random_state=-1), X2, Y2, {}, ValueError, "Seed must be", "Seed"),
    ("penalties 9", DyadicTreeClassifierCV(penalties=[9]), X2, Y2, {}, ValueError, "Penalty must be", "Penalty"),
    ("negative grid weight", DyadicTreeClassifierCV(penalty_weights=[-1]), X2, Y2, {}, ValueError, "PenaltyWeight",
     "PenaltyWeight"),
    ("max_cuts 20", DyadicTreeClassifierCV(max_cuts=[20]), X2, Y2, {}, ValueError, "MaxCuts must be", "MaxCuts"),
    ("negative sample weight", DyadicTreeClassifierCV(cv=3), X2, Y2, dict(sample_weight=np.r_[-1, np.ones(59)]),
     ValueError, "non-negative", "Weights"),
]


@pytest.mark.parametrize("what, estimator, X, y, keywords, exception, message, identifier", BAD_FITS,
                         ids=[case[0] for case in BAD_FITS])
def test_bad_input_is_refused(what, estimator, X, y, keywords, exception, message, identifier):
    with pytest.raises(exception, match=message) as raised:
        estimator.fit(X, y, **keywords)
    if identifier is not None:
        assert isinstance(raised.value, _core.ZelkorError)
        function = "zelkor_cv" if isinstance(estimator, DyadicTreeClassifierCV) else "zelkor_fit"
        assert raised.value.identifier == f"zelkor:{function}:{identifier}"


@pytest.mark.parametrize("make", [DyadicTreeClassifier, lambda: DyadicTreeClassifierCV(cv=3)],
                         ids=["DyadicTreeClassifier", "DyadicTreeClassifierCV"])
def test_bad_input_to_a_fitted_estimator(make):
    for method in ("predict", "predict_proba", "apply"):
        with pytest.raises(NotFittedError):
            getattr(make(), method)(X2)
    fitted = make().fit(X2, Y2)
    for method in ("predict", "predict_proba", "apply"):
        with pytest.raises(ValueError, match="X has 3 features"):
            getattr(fitted, method)(np.ones((2, 3)))
        with pytest.raises(ValueError, match="NaN"):
            getattr(fitted, method)(np.array([[0.5, np.nan]]))
        with pytest.raises(ValueError, match="infinity"):
            getattr(fitted, method)(np.array([[0.5, np.inf]]))
        with pytest.raises(TypeError, match="sparse"):
            getattr(fitted, method)(scipy.sparse.csr_matrix(X2))


def test_errors_of_the_core_name_the_parameter():
    if not hasattr(BaseException, "add_note"):
        pytest.skip("exception notes need Python 3.11")
    with pytest.raises(ValueError) as raised:
        DyadicTreeClassifier(n_jobs=0).fit(X2, Y2)
    assert "the parameter n_jobs" in " ".join(raised.value.__notes__)
    with pytest.raises(ValueError) as raised:
        DyadicTreeClassifierCV(penalties=[0]).fit(X2, Y2)
    assert "the parameter penalties" in " ".join(raised.value.__notes__)


# ---- the CV estimator

def test_cv_results_and_the_best_estimator():
    X, y = load_csv("iris.csv")
    search = DyadicTreeClassifierCV(cv=5, penalties=[2, 3], penalty_weights=[0.1, 0.4, 1.6], max_cuts=[1, 2]).fit(X, y)
    results = search.cv_results_
    G = 2 * 2 * 3
    assert len(results["params"]) == G and search.n_splits_ == 5
    # The grid's order: penalty, then max_cuts, then the weight fastest.
    assert results["params"][0] == {"mode": 1, "penalty": 2, "penalty_weight": 0.1, "max_cuts": (1, 1, 1, 1),
                                    "max_depth": None}
    assert results["params"][4] == {"mode": 1, "penalty": 2, "penalty_weight": 0.4, "max_cuts": (2, 2, 2, 2),
                                    "max_depth": None}
    assert results["params"][G - 1] == {"mode": 1, "penalty": 3, "penalty_weight": 1.6, "max_cuts": (2, 2, 2, 2),
                                        "max_depth": None}
    splits = np.column_stack([results[f"split{k}_test_score"] for k in range(5)])
    np.testing.assert_array_equal(results["mean_test_score"], 1 - results["mean_test_error"])
    np.testing.assert_allclose(results["mean_test_score"], splits.mean(axis=1), atol=1e-12)
    np.testing.assert_allclose(results["std_test_score"], splits.std(axis=1), atol=1e-12)
    np.testing.assert_allclose(results["se_test_error"], splits.std(axis=1, ddof=1) / np.sqrt(5), atol=1e-12)
    best_mean = results["mean_test_score"].max()
    assert set(results["rank_test_score"][results["mean_test_score"] == best_mean]) == {1}
    assert results["rank_test_score"].max() <= G
    assert results["mean_test_score"][search.best_index_] == best_mean  # rule 'min'
    assert search.best_params_ == results["params"][search.best_index_]
    assert search.best_score_ == best_mean
    np.testing.assert_array_equal(results["param_penalty_weight"].data, [p["penalty_weight"] for p in results["params"]])
    # Each sample is in one fold; the folds are stratified.
    assert search.folds_.shape == (150,) and set(search.folds_) == set(range(5))
    for name in np.unique(y):
        np.testing.assert_array_equal(np.bincount(search.folds_[y == name]), [10] * 5)
    # The best estimator is the refit of the best setting on all the data.
    best = search.best_estimator_
    refit = DyadicTreeClassifier(**search.best_params_).fit(X, y)
    assert_same_model(best.model_, refit.model_)
    np.testing.assert_array_equal(search.predict(X), refit.predict(X))
    np.testing.assert_array_equal(search.predict_proba(X), refit.predict_proba(X))
    np.testing.assert_array_equal(search.apply(X), refit.apply(X))
    assert search.score(X, y) == refit.score(X, y)


def test_max_depth_in_grid_searches_and_in_the_cv_grid():
    X, y = two_class_data(n=300)
    tree = DyadicTreeClassifier(max_cuts=3)
    assert tree.get_params()["max_depth"] is None
    assert tree.set_params(max_depth=2).max_depth == 2
    search = GridSearchCV(tree, {"max_depth": [0, 2, None]}, cv=StratifiedKFold(3)).fit(X, y)
    assert list(search.cv_results_["param_max_depth"]) == [0, 2, None]
    for depth in (0, 2, None):
        fitted = DyadicTreeClassifier(max_cuts=3, max_depth=depth).fit(X, y)
        assert fitted.get_depth() <= (6 if depth is None else depth)
        assert fitted.model_["MaxDepth"][0, 0] == (np.inf if depth is None else depth)
    assert_same_model(search.best_estimator_.model_,
                      DyadicTreeClassifier(max_cuts=3, **search.best_params_).fit(X, y).model_)
    # The CV estimator's max_depths, after max_cuts in the grid's order, the weights fastest.
    cv = DyadicTreeClassifierCV(cv=3, penalties=[2], penalty_weights=[0.1, 0.5], max_cuts=[3],
                                max_depths=[1, None]).fit(X, y)
    assert [p["max_depth"] for p in cv.cv_results_["params"]] == [1, 1, None, None]
    assert [p["penalty_weight"] for p in cv.cv_results_["params"]] == [0.1, 0.5, 0.1, 0.5]
    assert list(cv.cv_results_["param_max_depth"]) == [1, 1, None, None]
    refit = DyadicTreeClassifier(**cv.best_params_).fit(X, y)
    assert_same_model(cv.best_estimator_.model_, refit.model_)
    with pytest.raises(ValueError, match="MaxDepth must be a whole number") as raised:
        DyadicTreeClassifier(max_depth=1.5).fit(X, y)
    assert "max_depth" in "".join(getattr(raised.value, "__notes__", ["max_depth"]))
    with pytest.raises(ValueError, match="MaxDepth must be a list of whole numbers"):
        DyadicTreeClassifierCV(cv=3, max_depths=[-1]).fit(X, y)


def test_cv_rule_1se_prefers_fewer_leaves():
    X, y = two_class_data(800)
    weights = [0.02, 0.05, 0.1, 0.2, 0.4, 0.8]
    least = DyadicTreeClassifierCV(cv=5, penalties=[2], penalty_weights=weights, max_cuts=[6]).fit(X, y)
    simple = DyadicTreeClassifierCV(cv=5, penalties=[2], penalty_weights=weights, max_cuts=[6], rule="1se").fit(X, y)
    err, se = least.cv_results_["mean_test_error"], least.cv_results_["se_test_error"]
    leaves = least.cv_results_["mean_n_leaves"]
    np.testing.assert_array_equal(simple.cv_results_["mean_test_error"], err)
    b = least.best_index_
    within = np.flatnonzero(err <= err[b] + se[b])
    assert simple.best_index_ in within
    assert leaves[simple.best_index_] == leaves[within].min()


def test_cv_of_every_kind_gives_the_same_folds():
    X, y = two_class_data(300)
    grid = dict(penalties=[2], penalty_weights=[0.1, 0.5], max_cuts=[3, 5])
    by_count = DyadicTreeClassifierCV(cv=4, random_state=3, **grid).fit(X, y)
    folds = by_count.folds_
    splits = [(np.flatnonzero(folds != k), np.flatnonzero(folds == k)) for k in range(4)]

    class Splitter:
        def split(self, X, y=None, groups=None):
            return iter(splits)

    for cv in (folds, list(folds), Splitter(), splits):
        other = DyadicTreeClassifierCV(cv=cv, **grid).fit(X, y)
        np.testing.assert_array_equal(other.folds_, folds)
        np.testing.assert_array_equal(other.cv_results_["mean_test_error"], by_count.cv_results_["mean_test_error"])
        assert other.best_index_ == by_count.best_index_
    # Another seed, other folds; a splitter's own folds.
    assert not np.array_equal(DyadicTreeClassifierCV(cv=4, random_state=4, **grid).fit(X, y).folds_, folds)
    groups = np.arange(300) % 6
    grouped = DyadicTreeClassifierCV(cv=GroupKFold(3), **grid).fit(X, y, groups=groups)
    for train, test in GroupKFold(3).split(X, y, groups):
        assert len(set(grouped.folds_[test])) == 1
    shuffled = DyadicTreeClassifierCV(cv=KFold(3, shuffle=True, random_state=0), **grid).fit(X, y)
    for k, (train, test) in enumerate(KFold(3, shuffle=True, random_state=0).split(X)):
        np.testing.assert_array_equal(shuffled.folds_[test], k)


def test_cv_grid_choices_per_feature_and_class():
    X, y = two_class_data(300)
    search = DyadicTreeClassifierCV(
        cv=3, modes=[1, 2], penalties=[2], penalty_weights=[0.3, (0.1, 0.6)], max_cuts=[(4, 0), 3]
    ).fit(X, y)
    params = search.cv_results_["params"]
    assert [p["mode"] for p in params] == [1, 1, 1, 1, 2, 2, 2, 2]
    assert [p["max_cuts"] for p in params[:4]] == [(4, 0), (4, 0), (3, 3), (3, 3)]
    assert [p["penalty_weight"] for p in params[:2]] == [(0.3, 0.3), (0.1, 0.6)]
    for p, error in zip(params, search.cv_results_["mean_test_error"]):
        manual = []
        for k in range(3):
            train, test = search.folds_ != k, search.folds_ == k
            tree = DyadicTreeClassifier(**p, bounds=[X.min(axis=0), X.max(axis=0)]).fit(
                X[train], y[train], sample_weight=np.ones(train.sum())
            )
            manual.append(np.mean(tree.predict(X[test]) != y[test]))
        assert error == pytest.approx(np.mean(manual), abs=1e-12)


def test_cv_zero_weights_remove_the_samples():
    X, y = two_class_data(300)
    weights = np.ones(300)
    weights[:50] = 0
    grid = dict(cv=3, penalties=[2], penalty_weights=[0.1, 0.5])
    removed = DyadicTreeClassifierCV(**grid).fit(X[50:], y[50:])
    zero = DyadicTreeClassifierCV(**grid).fit(X, y, sample_weight=weights)
    np.testing.assert_array_equal(zero.cv_results_["mean_test_error"], removed.cv_results_["mean_test_error"])
    assert_same_model(zero.best_estimator_.model_, removed.best_estimator_.model_)


# ---- threads

def test_thread_counts_give_identical_results():
    rng = np.random.RandomState(5)
    X = rng.uniform(size=(30000, 3))
    y = (X[:, 0] + X[:, 1] ** 2 - X[:, 2] > 0.4).astype(int) + (X[:, 2] > 0.8)
    models, outputs, searches = [], [], []
    for n_jobs in (1, 2, 8):
        tree = DyadicTreeClassifier(max_cuts=(6, 6, 4), mode=2, n_jobs=n_jobs).fit(X, y)
        models.append(tree.model_)
        outputs.append((tree.predict(X), tree.predict_proba(X), tree.apply(X)))
        search = DyadicTreeClassifierCV(cv=3, penalties=[2, 3], max_cuts=[3, 5], n_jobs=n_jobs).fit(X[:6000], y[:6000])
        searches.append(search)
    assert models[0]["NumLeaves"][0, 0] > 50
    for model, output, search in zip(models[1:], outputs[1:], searches[1:]):
        assert_same_model(model, models[0])
        for a, b in zip(output, outputs[0]):
            np.testing.assert_array_equal(a, b)
        for key, value in searches[0].cv_results_.items():
            if key != "params" and not key.startswith("param_"):
                np.testing.assert_array_equal(search.cv_results_[key], value, err_msg=key)
        assert search.best_index_ == searches[0].best_index_
        assert_same_model(search.best_estimator_.model_, searches[0].best_estimator_.model_)
