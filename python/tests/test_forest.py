# SPDX-License-Identifier: GPL-3.0-or-later
"""DyadicForestClassifier: scikit-learn's checks, parameters, pickling; one
unshifted tree is DyadicTreeClassifier's; seeds and thread counts; the
averaged shares against the trees one at a time; the out-of-bag score; and
the same ensemble as Octave's zelkor_ensemble, bit for bit."""

import csv
import os
import pathlib
import pickle
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.utils.estimator_checks import check_estimator

from zelkor import DyadicForestClassifier, DyadicTreeClassifier, ZelkorError, _core

REPO = pathlib.Path(__file__).resolve().parents[2]
OCTAVE = shutil.which("octave-cli")
OCTAVE_PATH = pathlib.Path(os.environ.get("ZELKOR_OCTAVE_PATH", REPO / "build"))


def load_csv(name):
    with open(REPO / "data" / name, newline="", encoding="utf-8") as stream:
        rows = list(csv.reader(stream))[1:]
    return np.array([[float(v) for v in row[:-1]] for row in rows]), np.array([row[-1] for row in rows])


def assert_same_dict(a, b):
    assert list(a) == list(b)
    for name in a:
        if isinstance(a[name], dict):
            assert_same_dict(a[name], b[name])
        elif isinstance(a[name], list) and a[name] and isinstance(a[name][0], dict):
            assert len(a[name]) == len(b[name]), name
            for x, y in zip(a[name], b[name]):
                assert_same_dict(x, y)
        elif isinstance(a[name], (list, str)):
            assert a[name] == b[name], name
        else:
            np.testing.assert_array_equal(a[name], b[name], err_msg=name)


# The checks' data sets have ten features: a small budget keeps each of
# their many fits short.
@pytest.mark.parametrize(
    "estimator",
    [
        DyadicForestClassifier(n_estimators=4, max_cuts=2, max_depth=3),
        DyadicForestClassifier(n_estimators=3, max_cuts=2, max_depth=3, penalty_weight=0.3, bootstrap=True,
                               feature_scaling="bounds"),
    ],
)
def test_scikit_learns_checks(estimator):
    check_estimator(estimator)


def test_parameters_clone_and_pickle():
    X, y = load_csv("iris.csv")
    forest = DyadicForestClassifier(n_estimators=6, penalty_weight=0.2, random_state=1)
    assert clone(forest).get_params() == forest.get_params()
    forest.set_params(bootstrap=True, n_jobs=2)
    assert forest.get_params()["bootstrap"] is True
    with pytest.raises(NotFittedError):
        forest.predict(X)
    forest.fit(X, y)
    kept = pickle.loads(pickle.dumps(forest))
    np.testing.assert_array_equal(kept.predict_proba(X), forest.predict_proba(X))
    assert list(kept.predict(X)) == list(forest.predict(X))
    assert set(forest.predict(X)) <= set(forest.classes_)
    assert 0.8 < forest.oob_score_ <= 1.0
    assert forest.feature_importances_.shape == (4,)
    assert forest.apply(X).shape == (len(y), 6)


def test_one_unshifted_tree_is_dyadic_tree_classifiers():
    X, y = load_csv("wine.csv")
    settings = dict(penalty=3, penalty_weight=0.3, max_cuts=(2,) * 4 + (0,) * 9)
    tree = DyadicTreeClassifier(**settings).fit(X, y)
    forest = DyadicForestClassifier(n_estimators=1, shift="none", **settings).fit(X, y)
    trees = forest.model_["Trees"]
    trees = trees if isinstance(trees, list) else [trees]
    assert_same_dict(trees[0], tree.model_)
    np.testing.assert_array_equal(forest.predict_proba(X), tree.predict_proba(X))


def test_seeds_and_thread_counts():
    X, y = load_csv("iris.csv")
    params = dict(n_estimators=9, penalty_weight=0.2, bootstrap=True, random_state=3)
    reference = DyadicForestClassifier(n_jobs=1, **params).fit(X, y).model_
    for n_jobs in (2, 7):
        assert_same_dict(DyadicForestClassifier(n_jobs=n_jobs, **params).fit(X, y).model_, reference)
    other = DyadicForestClassifier(n_jobs=1, **dict(params, random_state=4)).fit(X, y).model_
    assert other["Trees"][0]["Bounds"].tolist() != reference["Trees"][0]["Bounds"].tolist()


def test_shares_are_the_trees_shares_averaged():
    X, y = load_csv("wine.csv")
    forest = DyadicForestClassifier(n_estimators=5, penalty_weight=0.2, random_state=2).fit(X, y)
    total = 0
    for tree in forest.model_["Trees"]:
        _, score, _ = _core.predict(tree, X, [], True)
        total = total + np.asarray(score)
    np.testing.assert_allclose(forest.predict_proba(X), total / 5, rtol=0, atol=1e-15)
    proba = forest.predict_proba(X)
    assert list(forest.predict(X)) == list(forest.classes_[np.argmax(proba, axis=1)])


def test_errors_name_the_option():
    X, y = load_csv("iris.csv")
    with pytest.raises(ZelkorError, match="NumTrees must be"):
        DyadicForestClassifier(n_estimators=0).fit(X, y)
    with pytest.raises(ZelkorError, match="it needs Bootstrap true"):
        DyadicForestClassifier(penalty_weight="oob").fit(X, y)
    forest = DyadicForestClassifier(n_estimators=2, penalty_weight=0.2).fit(X, y)
    forest.model_["Trees"][1]["CutFeature"] = forest.model_["Trees"][1]["CutFeature"] + 9
    with pytest.raises(ZelkorError, match=r"ensemble\.Trees\(2\): model\.CutFeature"):
        forest.predict(X)


OCTAVE_SCRIPT = r"""
c = load('{folder}/case.mat');
ens = zelkor_ensemble(c.X, c.y, c.options{{:}});
[label, score] = zelkor_predict(ens, c.X);
bounds = vertcat(ens.Trees.Bounds);
oob = ens.OOBError;
save('-v7', '{folder}/octave.mat', 'label', 'score', 'bounds', 'oob');
"""


@pytest.mark.skipif(OCTAVE is None, reason="octave-cli is not installed")
def test_the_same_ensemble_as_octaves(tmp_path):
    if not (OCTAVE_PATH / "zelkor_mex.mex").is_file() or not (OCTAVE_PATH / "zelkor_ensemble.m").is_file():
        pytest.fail(f"{OCTAVE_PATH} holds no zelkor_mex.mex and zelkor_ensemble.m: build them, "
                    "or name the build folder in ZELKOR_OCTAVE_PATH")
    X, y = load_csv("wine.csv")
    params = dict(n_estimators=8, penalty_weight=0.25, bootstrap=True, feature_scaling="rank", random_state=6)
    forest = DyadicForestClassifier(n_jobs=3, **params).fit(X, y)
    _, codes = np.unique(y, return_inverse=True)
    options = np.empty((1, 12), dtype=object)
    options[0, :] = ["NumTrees", 8.0, "PenaltyWeight", 0.25, "Bootstrap", True, "FeatureScaling", "rank",
                     "Seed", 6.0, "Threads", 2.0]
    scipy.io.savemat(tmp_path / "case.mat", {"X": X, "y": codes.reshape(-1, 1).astype(np.float64), "options": options})
    script = tmp_path / "run.m"
    script.write_text(OCTAVE_SCRIPT.format(folder=str(tmp_path).replace("'", "''")), encoding="utf-8")
    run = subprocess.run([OCTAVE, "--no-gui", "--norc", "--path", str(OCTAVE_PATH), str(script)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, f"Octave failed:\n{run.stdout}\n{run.stderr}"
    octave = scipy.io.loadmat(tmp_path / "octave.mat")
    np.testing.assert_array_equal(octave["score"], forest.predict_proba(X))
    np.testing.assert_array_equal(octave["label"].reshape(-1), np.argmax(forest.predict_proba(X), axis=1))
    np.testing.assert_array_equal(octave["bounds"], np.vstack([tree["Bounds"] for tree in forest.model_["Trees"]]))
    assert float(octave["oob"][0, 0]) == float(np.asarray(forest.model_["OOBError"]).reshape(-1)[0])
