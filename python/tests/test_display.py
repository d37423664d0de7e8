# SPDX-License-Identifier: GPL-3.0-or-later
"""export_text, plot_leaves, load_octave_model and save_octave_model within
Python; test_cross_host.py compares them with Octave's."""

import numpy as np
import pytest
import scipy.io

from zelkor import (
    DyadicTreeClassifier,
    DyadicTreeClassifierCV,
    _core,
    export_text,
    load_octave_model,
    plot_leaves,
    save_octave_model,
)
from zelkor._display import octave_model

FOUR_X = np.array([[0.1], [0.3], [0.6], [0.9]])
FOUR_SETTINGS = dict(max_cuts=2, penalty=1, penalty_weight=0.1, bounds=[[0], [1]])

# zelkor_view's help and self-test.
FOUR_TEXT = (
    "Decision tree of 3 leaves, depth 2, on 1 feature; classes {0} {1}\n"
    "1  whole box  {x} < 0.5: node 2, else node 3  class {0}  counts 3 1\n"
    "  2  0 <= {x} < 0.5  leaf  class {0}  counts 2 0\n"
    "  3  0.5 <= {x} <= 1  {x} < 0.75: node 4, else node 5  class {0}  counts 1 1\n"
    "    4  0.5 <= {x} < 0.75  leaf  class {1}  counts 0 1\n"
    "    5  0.75 <= {x} <= 1  leaf  class {0}  counts 1 0\n"
)


def two_feature_data(n=400, seed=0):
    rng = np.random.RandomState(seed)
    X = rng.uniform([-2, 10], [2, 30], size=(n, 2))
    y = np.where(X[:, 0] ** 2 + ((X[:, 1] - 20) / 5) ** 2 < 1.5, "in", "out")
    return X, y


# ---- export_text

@pytest.mark.parametrize(
    "labels, names",
    [
        ([0, 0, 1, 0], ("0", "1")),
        ([10, 10, 20, 10], ("10", "20")),
        ([0.5e-7, 0.5e-7, 123456789.0, 0.5e-7], ("5e-08", "1.23457e+08")),
        ([False, False, True, False], ("false", "true")),
        (["no", "no", "yes", "no"], ("no", "yes")),
    ],
    ids=["0-1", "10-20", "%.6g", "bool", "str"],
)
def test_export_text_is_zelkor_view_text(labels, names):
    if isinstance(labels[0], float):
        # Labels that scikit-learn calls continuous: a model of the core.
        tree = _core.fit(FOUR_X, np.array(labels), ["MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1,
                                                    "Bounds", np.array([[0.0], [1.0]])])
    else:
        tree = DyadicTreeClassifier(**FOUR_SETTINGS).fit(FOUR_X, labels)
    assert export_text(tree) == FOUR_TEXT.format(*names, x="x1")
    assert export_text(tree, feature_names=["width"]) == FOUR_TEXT.format(*names, x="width")


def test_export_text_of_a_dict_and_of_the_cv_estimator():
    model = _core.fit(FOUR_X, ["no", "no", "yes", "no"], ["MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1,
                                                           "Bounds", np.array([[0.0], [1.0]])])
    assert export_text(model) == FOUR_TEXT.format("no", "yes", x="x1")
    X, y = two_feature_data()
    search = DyadicTreeClassifierCV(cv=3, penalties=[2], penalty_weights=[0.2, 1.0]).fit(X, y)
    assert export_text(search) == export_text(search.best_estimator_)


def test_export_text_of_two_features_names_the_cut_features_only():
    X = np.array([[0.1, 0.1], [0.2, 0.9], [0.8, 0.2], [0.9, 0.8]])
    tree = DyadicTreeClassifier(max_cuts=1, penalty=1, penalty_weight=0.0, leaf_cost=0.0).fit(X, [0, 1, 0, 1])
    lines = export_text(tree).splitlines()
    assert lines[0] == "Decision tree of 2 leaves, depth 1, on 2 features; classes 0 1"
    assert lines[1] == "1  whole box  x2 < 0.5: node 2, else node 3  class 0  counts 2 2"
    assert lines[2] == "  2  0.1 <= x2 < 0.5  leaf  class 0  counts 2 0"
    assert lines[3] == "  3  0.5 <= x2 <= 0.9  leaf  class 1  counts 0 2"


def test_export_text_shows_the_depth_budget_and_load_keeps_it(tmp_path):
    tree = DyadicTreeClassifier(max_cuts=2, max_depth=1, penalty=1, penalty_weight=0.0, leaf_cost=0.0)
    tree.fit([[0.1], [0.3], [0.6], [0.9]], [0, 0, 1, 1])
    assert export_text(tree).splitlines()[0] == "Decision tree of 2 leaves, depth 1 (budget 1), on 1 feature; classes 0 1"
    save_octave_model(tree, tmp_path / "budget.mat")
    assert load_octave_model(tmp_path / "budget.mat").get_params()["max_depth"] == 1
    # A model older than MaxDepth: no budget.
    old = {name: value for name, value in octave_model(tree).items() if name != "MaxDepth"}
    save_octave_model(old, tmp_path / "old.mat")
    loaded = load_octave_model(tmp_path / "old.mat")
    assert loaded.get_params()["max_depth"] is None
    assert export_text(loaded).splitlines()[0] == "Decision tree of 2 leaves, depth 1, on 1 feature; classes 0 1"


def test_export_text_refuses_what_is_no_model():
    model = _core.fit(FOUR_X, [0, 0, 1, 0], ["MaxCuts", 2])
    broken = dict(model, Children=model["Children"] + 7)
    with pytest.raises(ValueError, match="Children") as raised:
        export_text(broken)
    assert raised.value.identifier == "zelkor:export_text:model"
    with pytest.raises(TypeError, match="fitted DyadicTreeClassifier"):
        export_text("a tree")
    with pytest.raises(ValueError, match="2 names"):
        export_text(DyadicTreeClassifier().fit([[0, 1], [1, 0]], [0, 1]), feature_names=["a"])
    from sklearn.exceptions import NotFittedError

    for unfitted in (DyadicTreeClassifier(), DyadicTreeClassifierCV()):
        with pytest.raises(NotFittedError):
            export_text(unfitted)


# ---- plot_leaves

@pytest.fixture
def axes():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, ax = plt.subplots()
    yield ax
    plt.close(figure)


def test_plot_leaves_draws_each_leaf_in_its_class_tint(axes):
    X, y = two_feature_data()
    tree = DyadicTreeClassifier(max_cuts=4).fit(X, y)
    handles = plot_leaves(tree, X, y, ax=axes)
    leaves = np.flatnonzero(tree.tree_.feature == -2)
    paths = handles.leaves.get_paths()
    assert len(paths) == tree.get_n_leaves() == len(leaves)
    for path, leaf in zip(paths, leaves):
        corners = path.vertices[:4]
        np.testing.assert_array_equal(corners.min(axis=0), tree.tree_.cell_lower[leaf])
        np.testing.assert_array_equal(corners.max(axis=0), tree.tree_.cell_upper[leaf])
    blue, red = np.array([0.10, 0.20, 0.65]), np.array([0.70, 0.10, 0.10])
    centres = (tree.tree_.cell_lower[leaves] + tree.tree_.cell_upper[leaves]) / 2
    predicted = tree.predict(centres)
    expected = np.where((predicted == "in")[:, None], 0.7 + 0.3 * blue, 0.7 + 0.3 * red)
    np.testing.assert_allclose(handles.leaves.get_facecolor()[:, :3], expected)
    assert len(handles.points) == 2
    for line, name in zip(handles.points, tree.classes_):
        np.testing.assert_array_equal(line.get_xdata(), X[y == name, 0])
        np.testing.assert_array_equal(line.get_ydata(), X[y == name, 1])
    lower, span = tree.bounds_[0], tree.bounds_[1] - tree.bounds_[0]
    np.testing.assert_array_equal(axes.get_xlim(), (lower[0], lower[0] + span[0]))  # as zelkor_plot's axis()
    np.testing.assert_array_equal(axes.get_ylim(), (lower[1], lower[1] + span[1]))
    assert axes.get_title() == f"Decision tree: {tree.get_n_leaves()} leaves, depth {tree.get_depth()}"
    assert (axes.get_xlabel(), axes.get_ylabel()) == ("x1", "x2")


def test_plot_leaves_of_one_and_of_three_features(axes):
    tree = DyadicTreeClassifier(**FOUR_SETTINGS).fit(FOUR_X, ["no", "no", "yes", "no"])
    handles = plot_leaves(tree, FOUR_X, ["no", "no", "yes", "no"], ax=axes)
    bands = [path.vertices[:4] for path in handles.leaves.get_paths()]
    assert [(b[:, 0].min(), b[:, 0].max(), b[:, 1].min(), b[:, 1].max()) for b in bands] == [
        (0, 0.5, 0, 1), (0.5, 0.75, 0, 1), (0.75, 1, 0, 1)]
    np.testing.assert_array_equal(handles.points[1].get_ydata(), [0.75])  # class 1 of 2 on its own line
    assert [t.get_text() for t in axes.get_yticklabels()] == ["no", "yes"]
    rng = np.random.RandomState(2)
    X3 = rng.uniform(size=(200, 3))
    tree3 = DyadicTreeClassifier().fit(X3, X3[:, 2] > 0.5)
    axes.clear()
    handles = plot_leaves(tree3, X3, features=(2, 0), ax=axes)
    assert len(handles.points) == 1
    assert axes.get_title().startswith(f"Projection of the {tree3.get_n_leaves()} leaves onto x3 and x1")


@pytest.mark.parametrize(
    "keywords, message",
    [
        (dict(features=(0, 0)), "2 distinct feature indices in 0..1"),
        (dict(features=(0, 2)), "2 distinct feature indices in 0..1"),
        (dict(features=(0,)), "2 distinct feature indices"),
        (dict(colors=[[1, 0, 0]]), r"2 x 3 RGB values"),
        (dict(X=np.ones((3, 3))), "m x 2 matrix"),
        (dict(X=np.ones((3, 2)), y=["in", "out", "maybe"]), "each one of the model's classes"),
        (dict(X=np.ones((3, 2)), y=["in", "out"]), "one label per row of X"),
    ],
)
def test_plot_leaves_refuses_bad_arguments(axes, keywords, message):
    X, y = two_feature_data()
    tree = DyadicTreeClassifier(max_cuts=2).fit(X, y)
    with pytest.raises(ValueError, match=message):
        plot_leaves(tree, ax=axes, **keywords)


# ---- .mat files

@pytest.mark.parametrize("labels", [np.array([3, 3, 8, 3]), np.array(["no", "no", "yes", "no"]), np.array([0.0, 0, 1, 0])],
                         ids=["int", "str", "float"])
def test_save_and_load_round_trip(tmp_path, labels):
    tree = DyadicTreeClassifier(**FOUR_SETTINGS).fit(FOUR_X, labels)
    path = tmp_path / "model.mat"
    save_octave_model(tree, path)
    raw = scipy.io.loadmat(path)["model"]
    assert raw.dtype.names == tuple(tree.model_)
    loaded = load_octave_model(path)
    np.testing.assert_array_equal(loaded.classes_, np.unique(labels).astype(loaded.classes_.dtype))
    for name, value in tree.model_.items():
        if isinstance(value, list):
            assert loaded.model_[name] == value
        else:
            np.testing.assert_array_equal(loaded.model_[name], value, err_msg=name)
    new = np.array([[0.05], [0.55], [0.8], [2.0]])
    np.testing.assert_array_equal(loaded.predict(new), tree.predict(new))
    np.testing.assert_array_equal(loaded.predict_proba(new), tree.predict_proba(new))
    np.testing.assert_array_equal(loaded.apply(new), tree.apply(new))
    assert export_text(loaded) == export_text(tree)
    # Its parameters are the model's settings: fitting it again learns the model.
    refit = DyadicTreeClassifier(**loaded.get_params()).fit(FOUR_X, labels)
    for name in ("CutFeature", "Children", "CellLower", "Label", "Cost"):
        np.testing.assert_array_equal(refit.model_[name], tree.model_[name])


def test_saved_cv_model_is_the_best_estimators(tmp_path):
    X, y = two_feature_data()
    search = DyadicTreeClassifierCV(cv=3, penalties=[2], penalty_weights=[0.2, 1.0]).fit(X, y)
    save_octave_model(search, tmp_path / "cv.mat", variable="best")
    loaded = load_octave_model(tmp_path / "cv.mat", variable="best")
    np.testing.assert_array_equal(loaded.predict(X), search.predict(X))


def test_load_refuses_what_is_no_model(tmp_path):
    model = _core.fit(FOUR_X, [0, 0, 1, 0], ["MaxCuts", 2])
    broken = tmp_path / "broken.mat"
    scipy.io.savemat(broken, {"model": dict(model, Label=model["Label"] + 5)})
    with pytest.raises(ValueError, match="Label") as raised:
        load_octave_model(broken)
    assert raised.value.identifier == "zelkor:load_octave_model:model"
    missing = tmp_path / "missing.mat"
    scipy.io.savemat(missing, {"model": {k: v for k, v in model.items() if k != "Cost"}})
    with pytest.raises(ValueError, match="Cost"):
        load_octave_model(missing)
    two = tmp_path / "two.mat"
    scipy.io.savemat(two, {"a": model, "b": model})
    with pytest.raises(ValueError, match="2 structs"):
        load_octave_model(two)
    assert load_octave_model(two, variable="b").get_n_leaves() == int(model["NumLeaves"][0, 0])
    with pytest.raises(ValueError, match="no variable 'c'"):
        load_octave_model(two, variable="c")
