# SPDX-License-Identifier: GPL-3.0-or-later
"""One model across hosts: Python and Octave learn the same trees, predict
the same and cross-validate the same, bit for bit, and read each other's
models; and scikit-learn's grid search gives the same results on a Dask
cluster of two worker processes as on this process.

Octave runs the toolbox from the CMake build folder that holds
zelkor_mex.mex and the functions of inst/ (scripts/build.sh makes
<repo>/build); ZELKOR_OCTAVE_PATH names another. Data go to Octave and
back through .mat files written here."""

import csv
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

from zelkor import (
    DyadicTreeClassifier,
    DyadicTreeClassifierCV,
    export_text,
    load_octave_model,
    save_octave_model,
)

REPO = pathlib.Path(__file__).resolve().parents[2]
OCTAVE = shutil.which("octave-cli")
OCTAVE_PATH = pathlib.Path(os.environ.get("ZELKOR_OCTAVE_PATH", REPO / "build"))

needs_octave = pytest.mark.skipif(OCTAVE is None, reason="octave-cli is not installed (Debian: apt-get install octave)")

# The toolbox's option of each parameter.
OPTION = {
    "max_cuts": "MaxCuts", "mode": "Mode", "penalty": "Penalty", "penalty_weight": "PenaltyWeight",
    "leaf_cost": "LeafCost", "bounds": "Bounds", "penalties": "Penalty", "penalty_weights": "PenaltyWeight",
    "modes": "Mode", "rule": "Rule", "max_depth": "MaxDepth", "max_depths": "MaxDepth",
}


# ---- data

def load_csv(name):
    with open(REPO / "data" / name, newline="", encoding="utf-8") as stream:
        rows = list(csv.reader(stream))[1:]
    return np.array([[float(v) for v in row[:-1]] for row in rows]), np.array([row[-1] for row in rows])


def lcg(state, n):
    """zelkor_demo's generator: state <- (1664525 state + 1013904223) mod 2^32."""
    u = np.empty(n)
    for k in range(n):
        state = (1664525 * state + 1013904223) % 4294967296
        u[k] = state / 4294967296
    return u, state


def circle_problem(state, n):
    """zelkor_demo's data: a circle of radius 0.3 in the unit square, one
    label in ten flipped."""
    u, state = lcg(state, 3 * n)
    x = np.column_stack([u[0::3], u[1::3]])
    clean = ((x[:, 0] - 0.5) ** 2 + (x[:, 1] - 0.5) ** 2 < 0.3 ** 2).astype(float)
    y = np.where(u[2::3] < 0.1, 1 - clean, clean)
    return x, y, state


def demo_data():
    train_x, train_y, state = circle_problem(20240521, 4000)
    test_x, _, _ = circle_problem(state, 2000)
    return train_x, train_y, test_x


def data_set(name):
    if name == "demo":
        return demo_data()
    X, y = load_csv(name + ".csv")
    lo, hi = X.min(axis=0), X.max(axis=0)
    test = np.vstack([X, X * 1.03 + 0.02 * (hi - lo), lo - 1, hi + 1])  # some beyond the bounds
    return X, y, test


def wdbc_cuts(cuts=3):
    """3 of wdbc's 30 features cut (radius, concave points and worst concave points), none of the others."""
    limits = np.zeros(30, dtype=int)
    limits[[0, 7, 27]] = cuts
    return tuple(int(v) for v in limits)


def uneven_weights(n, seed):
    return np.random.RandomState(seed).uniform(0.2, 3.0, size=n)


def scaled(weights):
    """The weights the estimators hand the core, as their docstrings say."""
    weights = weights / np.max(np.abs(weights))
    return weights / np.sum(np.abs(weights))


# (name, data set, parameters, sample weights' seed or None)
FIT_CASES = [
    ("iris-defaults", "iris", {}, None),
    ("iris-mode2-penalty3", "iris", dict(mode=2, penalty=3, max_cuts=2), None),
    ("wine-defaults", "wine", {}, None),
    ("wine-kind1-weights", "wine", dict(penalty=1, penalty_weight=0.02, max_cuts=(2,) * 4 + (0,) * 9), 3),
    ("wdbc-3-features", "wdbc", dict(max_cuts=wdbc_cuts()), None),
    ("wdbc-depth-budget", "wdbc", dict(max_cuts=4, max_depth=3), None),
    ("wdbc-mode3-penalty4", "wdbc", dict(mode=3, penalty=4, max_cuts=wdbc_cuts(), penalty_weight=0.2), None),
    ("demo", "demo", dict(max_cuts=(6, 6), penalty_weight=0.45, bounds=[[0, 0], [1, 1]]), None),
    ("demo-per-class-weights", "demo", dict(mode=2, max_cuts=(7, 5), penalty_weight=(0.3, 0.6), leaf_cost=0.001), 5),
]

CV_CASES = [
    ("iris-defaults", "iris", {}, None),
    ("wine-1se", "wine", dict(cv=5, random_state=7, rule="1se"), None),
    ("wdbc-choices-weights", "wdbc",
     dict(cv=4, random_state=11, max_cuts=[wdbc_cuts(3), wdbc_cuts(2)], penalty_weights=[0.1, 0.3, 1.0]), 2),
    ("demo-default-grid", "demo", dict(penalties=[2]), None),
    ("wdbc-depths", "wdbc", dict(cv=4, max_depths=[2, 3], penalty_weights=[0.1, 0.3, 1.0]), None),
    ("iris-splitter-modes", "iris", dict(cv="splitter", modes=[1, 2], penalties=[2], max_cuts=[2]), None),
]


def octave_value(value):
    if isinstance(value, str):
        return value
    return np.atleast_2d(np.asarray(value, dtype=np.float64))


def octave_options(parameters, weights):
    options = []
    for name, value in parameters.items():
        options += [OPTION[name], octave_value(value)]
    if weights is not None:
        options += ["Weights", octave_value(scaled(weights))]
    return options


def cv_octave_options(parameters, weights, folds):
    options = []
    for name, value in parameters.items():
        if name in ("cv", "random_state"):
            continue
        if name == "max_cuts" and np.ndim(value) == 2:
            options += ["MaxCuts", np.asarray(value, dtype=np.float64)]  # a choice per row
        elif name in ("max_cuts", "max_depths", "penalty_weights", "penalties", "modes"):
            options += [OPTION[name], np.asarray(value, dtype=np.float64).reshape(-1, 1)]  # a choice per entry
        else:
            options += [OPTION[name], octave_value(value)]
    if folds is not None:
        options += ["Folds", (folds + 1.0).reshape(-1, 1)]
    else:
        options += ["KFold", float(parameters.get("cv", 10)), "Seed", float(parameters.get("random_state", 0))]
    if weights is not None:
        options += ["Weights", octave_value(scaled(weights))]
    return options


def cell_row(items):
    cell = np.empty((1, len(items)), dtype=object)
    for k, item in enumerate(items):
        cell[0, k] = item
    return cell


def labels_for_octave(y):
    if y.dtype.kind in "US":
        cell = np.empty((len(y), 1), dtype=object)
        cell[:, 0] = list(y)
        return cell
    return y.reshape(-1, 1).astype(np.float64)


def read_mat_value(value):
    """A field Octave saved: numbers as 2-D float arrays, cells and char
    rows as lists of str."""
    array = np.asarray(value)
    if array.dtype.kind in "biuf":
        return np.atleast_2d(array.astype(np.float64))
    if array.dtype.kind == "U":
        return [str(v) for v in array.reshape(-1)]
    return ["".join(np.asarray(e).reshape(-1).tolist()) if np.asarray(e).size else "" for e in array.reshape(-1, order="F")]


def read_struct(value):
    """A 1 x 1 struct Octave saved, as a dict of its fields."""
    return {name: read_mat_value(value[name][0, 0]) for name in value.dtype.names}


OCTAVE_SCRIPT = r"""
folder = '{folder}';
files = dir(fullfile(folder, 'fit_*.mat'));
for k = 1:numel(files)
  c = load(fullfile(folder, files(k).name));
  model = zelkor_fit(c.X, c.y, c.options{{:}});
  [label, score, node] = zelkor_predict(model, c.Xtest);
  text = zelkor_view(model);
  p = load(fullfile(folder, ['python_' files(k).name]));
  [plabel, pscore, pnode] = zelkor_predict(p.model, c.Xtest);
  save('-v7', fullfile(folder, ['octave_' files(k).name]), 'model', 'label', 'score', 'node', 'text', ...
       'plabel', 'pscore', 'pnode');
end
files = dir(fullfile(folder, 'cv_*.mat'));
for k = 1:numel(files)
  c = load(fullfile(folder, files(k).name));
  cv = zelkor_cv(c.X, c.y, c.options{{:}}, 'Verbose', false);
  Error = cv.Error;  ErrorSE = cv.ErrorSE;  FoldError = cv.FoldError;  NumLeaves = cv.NumLeaves;
  Folds = cv.Folds;  BestIndex = cv.BestIndex;  Model = cv.Model;
  GridMode = [cv.Grid.Mode]';  GridPenalty = [cv.Grid.Penalty]';  GridMaxCuts = vertcat(cv.Grid.MaxCuts);
  GridMaxDepth = [cv.Grid.MaxDepth]';
  GridPenaltyWeight = {{cv.Grid.PenaltyWeight}}';
  save('-v7', fullfile(folder, ['octave_' files(k).name]), 'Error', 'ErrorSE', 'FoldError', 'NumLeaves', ...
       'Folds', 'BestIndex', 'Model', 'GridMode', 'GridPenalty', 'GridMaxCuts', 'GridMaxDepth', 'GridPenaltyWeight');
end
"""


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """Every case learned in Python, written out, run in one Octave process
    and read back: {('fit' or 'cv', name): (python, octave)}."""
    if OCTAVE is None:
        pytest.skip("octave-cli is not installed")
    if not (OCTAVE_PATH / "zelkor_mex.mex").is_file() or not (OCTAVE_PATH / "zelkor_fit.m").is_file():
        pytest.fail(f"{OCTAVE_PATH} holds no zelkor_mex.mex and zelkor_fit.m: build them with scripts/build.sh, "
                    "or name the build folder in ZELKOR_OCTAVE_PATH")
    folder = tmp_path_factory.mktemp("hosts")
    python = {}
    for name, data, parameters, seed in FIT_CASES:
        X, y, test = data_set(data)
        weights = None if seed is None else uneven_weights(len(y), seed)
        tree = DyadicTreeClassifier(**parameters).fit(X, y, sample_weight=weights)
        python[("fit", name)] = (tree, X, y, test)
        save_octave_model(tree, folder / f"python_fit_{name}.mat")
        scipy.io.savemat(folder / f"fit_{name}.mat", {
            "X": X, "y": labels_for_octave(y), "Xtest": test,
            "options": cell_row(octave_options(parameters, weights)),
        })
    for name, data, parameters, seed in CV_CASES:
        X, y, _ = data_set(data)
        weights = None if seed is None else uneven_weights(len(y), seed)
        folds = None
        if parameters.get("cv") == "splitter":
            from sklearn.model_selection import StratifiedKFold

            parameters = dict(parameters, cv=StratifiedKFold(5, shuffle=True, random_state=0))
            folds = np.empty(len(y))
            for k, (_, test) in enumerate(parameters["cv"].split(X, y)):
                folds[test] = k
        search = DyadicTreeClassifierCV(**parameters).fit(X, y, sample_weight=weights)
        python[("cv", name)] = (search, X, y, None)
        scipy.io.savemat(folder / f"cv_{name}.mat", {
            "X": X, "y": labels_for_octave(y),
            "options": cell_row(cv_octave_options(parameters, weights, folds)),
        })
    script = folder / "run_cases.m"
    script.write_text(OCTAVE_SCRIPT.format(folder=str(folder).replace("'", "''")), encoding="utf-8")
    run = subprocess.run([OCTAVE, "--no-gui", "--norc", "--path", str(OCTAVE_PATH), str(script)],
                         capture_output=True, text=True, timeout=1200)
    assert run.returncode == 0, f"Octave failed:\n{run.stdout}\n{run.stderr}"
    results = {}
    for (kind, name), value in python.items():
        results[(kind, name)] = (value, scipy.io.loadmat(folder / f"octave_{kind}_{name}.mat"), folder)
    return results


def assert_same_model(python_tree, octave_model):
    """Every field of Octave's model equals the Python one's, ClassNames the
    estimator's classes_."""
    assert set(octave_model) == set(python_tree.model_)
    for name, value in octave_model.items():
        if name == "ClassNames":
            expected = python_tree.classes_
            if isinstance(value, list):
                assert value == list(expected)
            else:
                np.testing.assert_array_equal(value.reshape(-1), expected.astype(np.float64))
        elif isinstance(value, list):
            assert value == list(python_tree.model_[name]), name
        else:
            np.testing.assert_array_equal(np.asarray(python_tree.model_[name]).reshape(value.shape), value,
                                          err_msg=name)


def as_labels(value):
    return value if isinstance(value, list) else value.reshape(-1)


@needs_octave
@pytest.mark.parametrize("name", [case[0] for case in FIT_CASES])
def test_same_tree_and_predictions(hosts, name):
    (tree, X, y, test), octave, _ = hosts[("fit", name)]
    assert tree.get_n_leaves() > 2
    assert_same_model(tree, read_struct(octave["model"]))
    label = as_labels(read_mat_value(octave["label"]))
    np.testing.assert_array_equal(tree.predict(test), label)
    np.testing.assert_array_equal(tree.predict_proba(test), octave["score"])
    np.testing.assert_array_equal(tree.apply(test) + 1, octave["node"].reshape(-1))
    assert export_text(tree) == str(octave["text"][0])


@needs_octave
@pytest.mark.parametrize("name", [case[0] for case in FIT_CASES])
def test_models_move_between_hosts(hosts, name):
    (tree, X, y, test), octave, folder = hosts[("fit", name)]
    # Octave's model, read here, predicts as Octave does.
    loaded = load_octave_model(folder / f"octave_fit_{name}.mat", variable="model")
    np.testing.assert_array_equal(loaded.predict(test), as_labels(read_mat_value(octave["label"])))
    np.testing.assert_array_equal(loaded.predict_proba(test), octave["score"])
    np.testing.assert_array_equal(loaded.apply(test) + 1, octave["node"].reshape(-1))
    # The Python model, read by Octave, predicts there as here.
    np.testing.assert_array_equal(as_labels(read_mat_value(octave["plabel"])), tree.predict(test))
    np.testing.assert_array_equal(octave["pscore"], tree.predict_proba(test))
    np.testing.assert_array_equal(octave["pnode"].reshape(-1), tree.apply(test) + 1)


@needs_octave
@pytest.mark.parametrize("name", [case[0] for case in CV_CASES])
def test_same_cross_validation(hosts, name):
    (search, X, y, _), octave, _ = hosts[("cv", name)]
    results = search.cv_results_
    np.testing.assert_array_equal(results["mean_test_error"], octave["Error"].reshape(-1))
    np.testing.assert_array_equal(results["se_test_error"], octave["ErrorSE"].reshape(-1))
    np.testing.assert_array_equal(results["mean_n_leaves"], octave["NumLeaves"].reshape(-1))
    fold_error = octave["FoldError"]
    assert fold_error.shape == (len(results["params"]), search.n_splits_)
    for k in range(search.n_splits_):
        np.testing.assert_array_equal(results[f"split{k}_test_score"], 1 - fold_error[:, k])
    np.testing.assert_array_equal(search.folds_ + 1, octave["Folds"].reshape(-1))
    assert search.best_index_ + 1 == int(octave["BestIndex"][0, 0])
    params = results["params"]
    np.testing.assert_array_equal([p["mode"] for p in params], octave["GridMode"].reshape(-1))
    np.testing.assert_array_equal([p["penalty"] for p in params], octave["GridPenalty"].reshape(-1))
    np.testing.assert_array_equal([p["max_cuts"] for p in params], octave["GridMaxCuts"])
    np.testing.assert_array_equal([np.inf if p["max_depth"] is None else p["max_depth"] for p in params],
                                  octave["GridMaxDepth"].reshape(-1))
    weights = [np.atleast_1d(p["penalty_weight"]) for p in params]
    for mine, theirs in zip(weights, octave["GridPenaltyWeight"].reshape(-1)):
        np.testing.assert_array_equal(mine, np.asarray(theirs).reshape(-1))
    assert_same_model(search.best_estimator_, read_struct(octave["Model"]))


# ---- beyond one machine

def test_grid_search_on_a_dask_cluster_equals_the_local_one():
    distributed = pytest.importorskip("distributed", reason="Dask's distributed is not installed")
    import joblib
    from sklearn.model_selection import GridSearchCV, StratifiedKFold, cross_val_score

    X, y = load_csv("iris.csv")
    grid = {"penalty_weight": [0.05, 0.2, 0.45, 1.0], "max_cuts": [1, 2], "penalty": [2, 3]}

    def search():
        return GridSearchCV(DyadicTreeClassifier(n_jobs=1), grid, cv=StratifiedKFold(5, shuffle=True, random_state=0),
                            n_jobs=-1).fit(X, y)

    local = search()
    local_scores = cross_val_score(DyadicTreeClassifier(max_cuts=2, n_jobs=1), X, y, cv=5, n_jobs=-1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        with joblib.parallel_backend("dask"):
            remote = search()
            remote_scores = cross_val_score(DyadicTreeClassifier(max_cuts=2, n_jobs=1), X, y, cv=5, n_jobs=-1)
        workers = client.run(os.getpid)
    assert len(workers) == 2 and os.getpid() not in workers.values()
    assert remote.cv_results_["params"] == local.cv_results_["params"]
    for key in ["mean_test_score", "std_test_score", "rank_test_score"] + [f"split{k}_test_score" for k in range(5)]:
        np.testing.assert_array_equal(remote.cv_results_[key], local.cv_results_[key], err_msg=key)
    assert remote.best_params_ == local.best_params_
    for name, value in local.best_estimator_.model_.items():
        if isinstance(value, list):
            assert remote.best_estimator_.model_[name] == value
        else:
            np.testing.assert_array_equal(remote.best_estimator_.model_[name], value, err_msg=name)
    np.testing.assert_array_equal(remote_scores, local_scores)
