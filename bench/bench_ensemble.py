#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Ensembles of shifted exact trees beside a single tree, scikit-learn's CART
and its random forest, run by hand (never by the tests).

Nested cross-validation: 10 stratified outer folds per seed, the same for
every method, and each method's own choice made on the training part only:
- the single tree, DyadicTreeClassifierCV() (zelkor_cv's default grid, 10
  inner folds);
- DyadicForestClassifier(n_estimators=100, random_state=seed) and the
  variants named by --variants (rank-scaled features, bootstrap, the
  penalty chosen by zelkor_cv or by out-of-bag error, ...);
- CART, DecisionTreeClassifier with ccp_alpha chosen by 10 inner stratified
  folds among its pruning path's alphas;
- RandomForestClassifier(n_estimators=500).
The error is the share of all rows predicted wrongly, averaged over the
seeds. Then the time of one fit of 100 trees on all of iris and of wdbc (the
default call, rank-scaled, and with the penalty chosen by zelkor_cv), the
fastest of --runs, at the threads the process may use.

The data: data/iris.csv, data/wine.csv, data/wdbc.csv and the 8x8 digits
that Debian's scikit-learn ships. Install the package first (README), then
from the repository's root:

    taskset -c 0-7 /usr/bin/python3 bench/bench_ensemble.py
    taskset -c 0-7 /usr/bin/python3 bench/bench_ensemble.py --sets iris wine --seeds 1 --variants default rank
"""

import argparse
import os
import time

import numpy as np
from sklearn.ensemble import RandomForestClassifier
from sklearn.model_selection import GridSearchCV, StratifiedKFold
from sklearn.tree import DecisionTreeClassifier

from zelkor import DyadicForestClassifier, DyadicTreeClassifierCV

HERE = os.path.dirname(os.path.abspath(__file__))
DIGITS = "/usr/lib/python3/dist-packages/sklearn/datasets/data/digits.csv.gz"

# The ensemble's variants: their parameters beside n_estimators=100.
VARIANTS = {
    "default": {},
    "cv": dict(penalty_weight="cv"),
    "rank": dict(feature_scaling="rank"),
    "bootstrap": dict(bootstrap=True),
    "rank-bootstrap": dict(feature_scaling="rank", bootstrap=True),
    "oob": dict(bootstrap=True, penalty_weight="oob"),
    "rank-oob": dict(feature_scaling="rank", bootstrap=True, penalty_weight="oob"),
    "unshifted": dict(shift="none"),
}


def load(name):
    if name == "digits":
        rows = np.loadtxt(DIGITS, delimiter=",")
        return rows[:, :-1], rows[:, -1].astype(np.int64)
    path = os.path.join(HERE, "..", "data", name + ".csv")
    rows = np.genfromtxt(path, delimiter=",", skip_header=1, dtype=str)
    return rows[:, :-1].astype(np.float64), rows[:, -1]


def cart(seed):
    """CART with ccp_alpha chosen by 10 inner folds, fitted on the training part."""

    class PrunedCart:
        def fit(self, X, y):
            alphas = DecisionTreeClassifier(random_state=seed).cost_complexity_pruning_path(X, y).ccp_alphas
            alphas = np.unique(np.clip(alphas, 0, None))
            search = GridSearchCV(DecisionTreeClassifier(random_state=seed), {"ccp_alpha": alphas},
                                  cv=StratifiedKFold(10, shuffle=True, random_state=seed))
            self.model = search.fit(X, y).best_estimator_
            return self

        def predict(self, X):
            return self.model.predict(X)

    return PrunedCart()


def methods(names, variants, seed, threads):
    made = {}
    if "tree" in names:
        made["zelkor_cv tree"] = lambda: DyadicTreeClassifierCV(n_jobs=threads)
    if "ensemble" in names:
        for variant in variants:
            made[f"ensemble ({variant})"] = (
                lambda v=variant: DyadicForestClassifier(n_estimators=100, random_state=seed, n_jobs=threads, **VARIANTS[v]))
    if "cart" in names:
        made["CART"] = lambda: cart(seed)
    if "forest" in names:
        made["random forest 500"] = lambda: RandomForestClassifier(n_estimators=500, random_state=seed, n_jobs=threads)
    return made


def nested_error(X, y, make, seed):
    wrong = 0
    seconds = 0.0
    for train, test in StratifiedKFold(10, shuffle=True, random_state=seed).split(X, y):
        start = time.perf_counter()
        model = make().fit(X[train], y[train])
        wrong += int(np.sum(model.predict(X[test]) != y[test]))
        seconds += time.perf_counter() - start
    return wrong / len(y), seconds


def fit_seconds(X, y, runs, threads, **params):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        DyadicForestClassifier(n_estimators=100, random_state=0, n_jobs=threads, **params).fit(X, y)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sets", nargs="+", default=["iris", "wine", "wdbc", "digits"])
    parser.add_argument("--seeds", nargs="+", type=int, default=[1, 2, 3])
    parser.add_argument("--methods", nargs="+", default=["tree", "ensemble", "cart", "forest"])
    parser.add_argument("--variants", nargs="+", default=["default"], choices=sorted(VARIANTS))
    parser.add_argument("--runs", type=int, default=3, help="fits timed per case (the fastest counts)")
    parser.add_argument("--no-nested", action="store_true", help="the times only")
    parser.add_argument("--no-times", action="store_true", help="the errors only")
    args = parser.parse_args()
    threads = len(os.sched_getaffinity(0))

    if not args.no_nested:
        rows = {}
        header = None
        for name in args.sets:
            X, y = load(name)
            errors = {}
            for seed in args.seeds:
                for label, make in methods(args.methods, args.variants, seed, threads).items():
                    error, seconds = nested_error(X, y, make, seed)
                    errors.setdefault(label, []).append((error, seconds))
                    print(f"# {name} seed {seed} {label}: {100 * error:.1f}% in {seconds:.1f} s", flush=True)
            header = list(errors)
            rows[name] = {label: (np.mean([e for e, _ in v]), np.mean([s for _, s in v])) for label, v in errors.items()}
        print(f"\nNested 10-fold CV, mean test error over seeds {args.seeds} ({threads} threads; "
              "in brackets the seconds of the ten outer fits):\n")
        print("| data | " + " | ".join(header) + " |")
        print("|---|" + "---|" * len(header))
        for name, row in rows.items():
            print(f"| {name} | " + " | ".join(f"{100 * e:.1f}% ({s:.0f} s)" for e, s in row.values()) + " |")

    if not args.no_times:
        print(f"\nOne fit of 100 trees on all the data, fastest of {args.runs}, {threads} threads:\n")
        print("| data | n x d | default | rank | penalty by zelkor_cv |")
        print("|---|---|---|---|---|")
        for name in ("iris", "wdbc"):
            X, y = load(name)
            cells = [fit_seconds(X, y, args.runs, threads, **params)
                     for params in ({}, dict(feature_scaling="rank"), dict(penalty_weight="cv"))]
            print(f"| {name} | {X.shape[0]} x {X.shape[1]} | " + " | ".join(f"{c:.2f} s" for c in cells) + " |")


if __name__ == "__main__":
    main()
