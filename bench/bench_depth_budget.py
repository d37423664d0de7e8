#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Exact trees under a depth budget beside scikit-learn's CART of the same
depth, run by hand (never by the tests).

For each data set and budget D, on all the data:
- DyadicTreeClassifier(max_cuts=4 per feature, max_depth=D), the default
  penalty (kind 2, weight 0.45): the fastest of --runs fits at 8 threads and
  at 1, the memory its fit adds to the process's peak (in a process of its
  own), its objective (the root's cost) and its leaves;
- DecisionTreeClassifier(max_depth=D): its fit time, its leaves and its tree
  scored with the same cost (each leaf's misclassified weight plus
  0.45 sqrt(k / n^2) for its k points). CART cuts anywhere, the dyadic tree
  only at midpoints of its cells, so CART's cost can be the lower one;
- with one cut per feature, where every depth-D tree CART can grow on the
  features' halves (x >= the middle of its range) is a dyadic tree of
  depth D: the dyadic optimum's objective and that CART tree's, which can
  never be the lower one.
Then the nested cross-validated error (10 stratified outer folds, the same
for every method): DyadicTreeClassifierCV with max_depths=[D] (the penalty
chosen by 10 inner folds), its default (DyadicTreeClassifierCV()), CART of
depth D, and CART with its depth chosen by 10 inner folds (1..12 or none).

The data: the breast-cancer data (data/wdbc.csv), a synthetic set of
n = 10^5 points in 20 dimensions, and the 8x8 digits that Debian's
scikit-learn ships. Prints Markdown tables. Install the package first
(README), then from the repository's root:

    taskset -c 0-7 /usr/bin/python3 bench/bench_depth_budget.py
    /usr/bin/python3 bench/bench_depth_budget.py --sets wdbc --no-nested
"""

import argparse
import json
import os
import platform
import resource
import subprocess
import sys
import time

import numpy as np
from sklearn.datasets import load_digits
from sklearn.model_selection import GridSearchCV, StratifiedKFold
from sklearn.tree import DecisionTreeClassifier

from zelkor import DyadicTreeClassifier, DyadicTreeClassifierCV

HERE = os.path.dirname(os.path.abspath(__file__))
PENALTY_WEIGHT = 0.45  # DyadicTreeClassifier's default for kind 2
BUDGETS = {"wdbc": (3, 4, 5), "synthetic": (3, 4), "digits": (3, 4)}


def load(name):
    """X and y of a data set."""
    if name == "wdbc":
        path = os.path.join(HERE, "..", "data", "wdbc.csv")
        rows = np.genfromtxt(path, delimiter=",", skip_header=1, dtype=str)
        return rows[:, :-1].astype(np.float64), rows[:, -1]
    if name == "digits":
        digits = load_digits()
        return digits.data.astype(np.float64), digits.target
    if name == "synthetic":
        rng = np.random.default_rng(20261225)
        x = rng.random((100_000, 20))
        y = ((x[:, 0] > 0.5) ^ (x[:, 1] > 0.3)) | (x[:, 2] + x[:, 3] > 1.4)
        flip = rng.random(x.shape[0]) < 0.1
        return x, np.where(flip, ~y, y).astype(np.int64)
    raise ValueError(name)


def leaf_cost_total(y, leaves):
    """The cost of a partition of y's points into leaves (a leaf per
    point): per leaf its misclassified weight (1/n each) and
    PENALTY_WEIGHT sqrt(k / n^2)."""
    n = float(y.shape[0])
    total = 0.0
    for leaf in np.unique(leaves):
        members = y[leaves == leaf]
        _, counts = np.unique(members, return_counts=True)
        total += (members.shape[0] - counts.max()) / n + PENALTY_WEIGHT * np.sqrt(members.shape[0] / (n * n))
    return total


def halves(x):
    """Each feature cut once, at the middle of its range, as the dyadic
    tree's first cut along it falls."""
    low, high = x.min(axis=0), x.max(axis=0)
    return (x >= low + (high - low) / 2).astype(np.float64)


def fastest(fit, runs):
    best = float("inf")
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = fit()
        best = min(best, time.perf_counter() - start)
    return best, result


def dyadic(cuts, depth, threads):
    return DyadicTreeClassifier(max_cuts=cuts, max_depth=depth, n_jobs=threads)


def memory_of_fit(name, depth):
    """The peak memory a fit at 8 threads adds, in a process of its own."""
    out = subprocess.run([sys.executable, __file__, "--memory-of", name, str(depth)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["mb"]


def peak_kb():
    """The process's peak resident memory (VmHWM: unlike ru_maxrss, it does
    not start from the parent's when a child is forked)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def measure_memory(name, depth):
    x, y = load(name)
    before = peak_kb()
    dyadic([4] * x.shape[1], depth, 8).fit(x, y)
    print(json.dumps({"mb": (peak_kb() - before) / 1024.0}))


def fit_table(sets, runs):
    print("| data | n | d | D | dyadic, 8 threads (s) | 1 thread (s) | memory (MB) | objective | leaves | "
          "CART (s) | CART leaves | CART scored | 1 cut each: dyadic | 1 cut each: CART |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name in sets:
        x, y = load(name)
        n, d = x.shape
        binary = halves(x)
        for depth in BUDGETS[name]:
            eight, model = fastest(lambda: dyadic([4] * d, depth, 8).fit(x, y), runs)
            one, _ = fastest(lambda: dyadic([4] * d, depth, 1).fit(x, y), runs)
            cart_seconds, cart = fastest(lambda: DecisionTreeClassifier(max_depth=depth, random_state=0).fit(x, y), runs)
            cart_cost = leaf_cost_total(y, cart.apply(x))
            halved = dyadic([1] * d, depth, 8).fit(x, y)
            halved_cart = DecisionTreeClassifier(max_depth=depth, random_state=0).fit(binary, y)
            halved_cart_cost = leaf_cost_total(y, halved_cart.apply(binary))
            print(f"| {name} | {n} | {d} | {depth} | {eight:.3f} | {one:.3f} | {memory_of_fit(name, depth):.1f} | "
                  f"{model.tree_.cost[0]:.4f} | {model.tree_.n_leaves} | {cart_seconds:.3f} | {cart.get_n_leaves()} | "
                  f"{cart_cost:.4f} | {halved.tree_.cost[0]:.4f} | {halved_cart_cost:.4f} |", flush=True)


def nested_error(x, y, make, folds):
    errors = []
    for train, test in folds:
        model = make().fit(x[train], y[train])
        errors.append(np.mean(model.predict(x[test]) != y[test]))
    return 100.0 * np.mean(errors), 100.0 * np.std(errors)


def nested_table(sets, inner, defaults):
    print()
    print("| data | method | nested CV error (mean ± SD, %) | time (s) |")
    print("|---|---|---|---|")
    for name in sets:
        if name == "synthetic":
            continue  # 10^5 points: the fit table is its benchmark
        x, y = load(name)
        folds = list(StratifiedKFold(10, shuffle=True, random_state=0).split(x, y))
        methods = [(f"dyadic, MaxDepth {depth}, penalty by CV",
                    lambda depth=depth: DyadicTreeClassifierCV(max_cuts=4, max_depths=[depth], cv=inner))
                   for depth in BUDGETS[name]]
        if defaults:
            methods.append(("dyadic, DyadicTreeClassifierCV() defaults", lambda: DyadicTreeClassifierCV(cv=inner)))
        methods += [(f"CART, max_depth {depth}", lambda depth=depth: DecisionTreeClassifier(max_depth=depth, random_state=0))
                    for depth in BUDGETS[name]]
        methods.append(("CART, max_depth by CV", lambda: GridSearchCV(
            DecisionTreeClassifier(random_state=0), {"max_depth": list(range(1, 13)) + [None]},
            cv=StratifiedKFold(inner, shuffle=True, random_state=0))))
        for label, make in methods:
            start = time.perf_counter()
            mean, sd = nested_error(x, y, make, folds)
            print(f"| {name} | {label} | {mean:.1f} ± {sd:.1f} | {time.perf_counter() - start:.1f} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sets", default="wdbc synthetic digits")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--inner", type=int, default=10, help="inner folds of the nested CV")
    parser.add_argument("--no-nested", action="store_true")
    parser.add_argument("--no-fit", action="store_true", help="the nested CV only")
    parser.add_argument("--no-defaults", action="store_true", help="without the default grid's nested CV")
    parser.add_argument("--memory-of", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_of:
        measure_memory(args.memory_of[0], int(args.memory_of[1]))
        return
    sets = args.sets.split()
    print(f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores, "
          f"{len(os.sched_getaffinity(0))} usable")
    if not args.no_fit:
        fit_table(sets, args.runs)
    if not args.no_nested:
        nested_table(sets, args.inner, not args.no_defaults)


if __name__ == "__main__":
    main()
