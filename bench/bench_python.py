#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python package's cost, run by hand (never by the tests).

1. What DyadicTreeClassifier.fit and .predict add to the compiled core's own
   calls, zelkor._core.fit and zelkor._core.predict, on n = 10^6 points of
   DIM 2 with max_cuts [10 10] (the d2_1m case): the same X, labels and
   options, the calls timed alternately, the fastest of --runs kept.
2. DyadicTreeClassifier.fit beside scikit-learn's
   DecisionTreeClassifier.fit (its defaults: a tree grown until its leaves
   are pure) on the data of each case of bench/README.md, one case after
   the other in this process: the same points, drawn as bench_learning
   draws them (splitmix64 from the benchmark's seed, the class of
   sum_d x_d/(d+1) against 0.45 sum_d 1/(d+1), 10% of the labels flipped),
   MODE, PENALTY and max_cuts of the case, pen_wt 0.05, the unit cube as the
   bounds.
3. DyadicTreeClassifier.fit on one thread beside DecisionTreeClassifier.fit
   grown to the same depth as zelkor's tree (max_depth), on the same data,
   the fits alternated: zelkor's first fit in this process, and the fastest
   of each.

Prints Markdown tables. Install the package first (README), then:

    /usr/bin/python3 bench/bench_python.py                 # both tables
    /usr/bin/python3 bench/bench_python.py --versus-runs 3 --cases "d2_200k d8_100k"
    /usr/bin/python3 bench/bench_python.py --threads 1     # zelkor on one thread
    taskset -c 0 /usr/bin/python3 bench/bench_python.py --only depth --versus-runs 5 --cases d8_100k
"""

import argparse
import os
import platform
import time

import numpy as np

from zelkor import DyadicTreeClassifier, _core
from zelkor import _estimators as estimators

SEED = 0x5EED2A11C0FFEE01  # bench_cases.h's kBenchSeed
PENALTY_WEIGHT = 0.05

# bench_cases.cpp: name, n, max_cuts, MODE, PENALTY.
CASES = [
    ("d2_200k", 200_000, (9, 9), 1, 2),
    ("d4_100k", 100_000, (4,) * 4, 2, 2),
    ("d1_1m", 1_000_000, (16,), 1, 2),
    ("d8_100k", 100_000, (2,) * 8, 1, 2),
    ("d2_1m", 1_000_000, (10, 10), 1, 2),
    ("d3_200k", 200_000, (6,) * 3, 2, 3),
    ("d6_50k", 50_000, (2,) * 6, 1, 2),
    ("d4_100k_m1", 100_000, (4,) * 4, 1, 2),
    ("d2_2m", 2_000_000, (11, 11), 1, 2),
]


def splitmix64_uniforms(seed, count):
    """bench/synthetic_data.h's SplitMix64: count draws, the top 53 bits of
    each as a double in [0, 1)."""
    with np.errstate(over="ignore"):
        k = np.arange(1, count + 1, dtype=np.uint64)
        z = np.uint64(seed) + k * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    return (z >> np.uint64(11)).astype(np.float64) * 2.0**-53


def synthetic(n, dim):
    """bench/synthetic_data.cpp's points and labels 1 and 2."""
    draws = splitmix64_uniforms(SEED, n * (dim + 1)).reshape(n, dim + 1)
    X = np.ascontiguousarray(draws[:, :dim])
    score = np.zeros(n)
    threshold = 0.0
    for d in range(dim):
        score += X[:, d] / (d + 1)
        threshold += 1.0 / (d + 1)
    y = np.where(score > 0.45 * threshold, 2, 1)
    flip = draws[:, dim] < 0.1
    y[flip] = 3 - y[flip]
    return X, y


def chosen_cases(names):
    """The cases named (every one when none is), each with its data."""
    for name, n, max_cuts, mode, penalty in CASES:
        if not names or name in names:
            X, y = synthetic(n, len(max_cuts))
            yield name, n, max_cuts, mode, penalty, X, y


def case_settings(max_cuts, mode, penalty):
    """DyadicTreeClassifier's settings for a case: its MODE, PENALTY and
    max_cuts, pen_wt 0.05, the unit cube as the bounds."""
    return dict(max_cuts=max_cuts, mode=mode, penalty=penalty, penalty_weight=PENALTY_WEIGHT,
                bounds=[[0] * len(max_cuts), [1] * len(max_cuts)])


def fastest(calls, runs):
    """Runs the calls alternately, runs times each; the fastest seconds of each."""
    best = [float("inf")] * len(calls)
    for _ in range(runs):
        for k, call in enumerate(calls):
            start = time.perf_counter()
            call()
            best[k] = min(best[k], time.perf_counter() - start)
    return best


class TimedCore:
    """zelkor._core with the seconds of its calls added up, to split an
    estimator's call into the core's part and the Python layer's."""

    def __init__(self):
        self.seconds = 0.0

    def __getattr__(self, name):
        call = getattr(_core, name)

        def timed(*arguments):
            start = time.perf_counter()
            try:
                return call(*arguments)
            finally:
                self.seconds += time.perf_counter() - start

        return timed


def split_call(call):
    """Runs call with the estimators' core timed: (all seconds, the core's)."""
    timed = TimedCore()
    estimators._core = timed
    try:
        start = time.perf_counter()
        call()
        return time.perf_counter() - start, timed.seconds
    finally:
        estimators._core = _core


def overhead_table(runs, threads):
    n, max_cuts = 1_000_000, (10, 10)
    X, y = synthetic(n, 2)
    settings = dict(max_cuts=max_cuts, mode=1, penalty=2, penalty_weight=PENALTY_WEIGHT, bounds=[[0, 0], [1, 1]],
                    n_jobs=threads)
    labels = y.astype(np.float64)  # 1 and 2: the core sorts them as the estimator's indices 0 and 1
    options = ["MaxCuts", np.array([max_cuts], dtype=float), "Mode", 1, "Penalty", 2, "PenaltyWeight",
               PENALTY_WEIGHT, "Bounds", np.array([[0.0, 0.0], [1.0, 1.0]])]
    if threads is not None:
        options += ["Threads", threads]
    predict_options = [] if threads is None else ["Threads", threads]
    tree = DyadicTreeClassifier(**settings).fit(X, y)
    model = _core.fit(X, labels, options)
    calls = [
        ("fit", lambda: _core.fit(X, labels, options), lambda: tree.fit(X, y)),
        ("predict", lambda: _core.predict(model, X, predict_options), lambda: tree.predict(X)),
    ]
    print(f"Python's cost over the core's: n = {n:,}, DIM 2, max_cuts [10 10], MODE 1, PENALTY 2, pen_wt 0.05; "
          f"threads: {threads or 'every core'}; fastest of {runs} runs, the calls alternating")
    print()
    print("| call | zelkor._core alone s | DyadicTreeClassifier s | of which Python s | Python ÷ core alone |")
    print("|---|---|---|---|---|")
    for name, core_call, python_call in calls:
        alone, whole, layer = float("inf"), float("inf"), float("inf")
        for _ in range(runs):
            start = time.perf_counter()
            core_call()
            alone = min(alone, time.perf_counter() - start)
            total, inside = split_call(python_call)
            whole = min(whole, total)
            layer = min(layer, total - inside)
        print(f"| {name} | {alone:.4f} | {whole:.4f} | {layer:.4f} | {100 * layer / alone:.1f} % |")
    print()
    print("\"Of which Python\" is the estimator's call less the time spent in its core call, in the same run: the")
    print("layer's own work (validation, label encoding and decoding, the node arrays, and for predict freeing")
    print("the scores and leaves the core made beside the labels), free of the core's run-to-run spread.")
    print()


def versus_table(names, runs, threads):
    from sklearn.tree import DecisionTreeClassifier

    print(f"DyadicTreeClassifier.fit (threads: {threads or 'every core'}, and one) beside DecisionTreeClassifier.fit "
          f"(its defaults, one thread) on the same data; fastest of {runs}")
    print()
    print("| case | n | DIM | max_cuts | MODE | PENALTY | zelkor s | zelkor 1 thread s | zelkor leaves | sklearn s | "
          "sklearn leaves | sklearn ÷ zelkor | sklearn ÷ zelkor 1 thread |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, n, max_cuts, mode, penalty, X, y in chosen_cases(names):
        settings = case_settings(max_cuts, mode, penalty)
        ours = DyadicTreeClassifier(**settings, n_jobs=threads)
        ours_one = DyadicTreeClassifier(**settings, n_jobs=1)
        theirs = DecisionTreeClassifier(random_state=0)
        ours_s, one_s, theirs_s = fastest([lambda: ours.fit(X, y), lambda: ours_one.fit(X, y),
                                           lambda: theirs.fit(X, y)], runs)
        same = len(set(max_cuts)) > 1 or len(max_cuts) < 3
        cuts = " ".join(str(c) for c in max_cuts) if same else f"{max_cuts[0]} each"
        print(f"| {name} | {n:,} | {len(max_cuts)} | {cuts} | {mode} | {penalty} | {ours_s:.3f} | {one_s:.3f} | "
              f"{ours.get_n_leaves():,} | {theirs_s:.3f} | {theirs.get_n_leaves():,} | {theirs_s / ours_s:.1f} | "
              f"{theirs_s / one_s:.1f} |")
    print()


def same_depth_table(names, runs):
    from sklearn.tree import DecisionTreeClassifier

    print(f"DyadicTreeClassifier.fit on one thread beside DecisionTreeClassifier.fit (one thread) limited to the "
          f"depth of zelkor's tree, on the same data; the fits alternated, fastest of {runs}")
    print()
    print("| case | n | DIM | depth | zelkor first fit s | zelkor s | zelkor leaves | sklearn s | sklearn leaves | "
          "sklearn ÷ zelkor |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, n, max_cuts, mode, penalty, X, y in chosen_cases(names):
        ours = DyadicTreeClassifier(**case_settings(max_cuts, mode, penalty), n_jobs=1)
        start = time.perf_counter()
        ours.fit(X, y)
        first_s = time.perf_counter() - start
        depth = ours.get_depth()
        theirs = DecisionTreeClassifier(max_depth=depth, random_state=0)
        ours_s, theirs_s = fastest([lambda: ours.fit(X, y), lambda: theirs.fit(X, y)], runs)
        ours_s = min(ours_s, first_s)
        print(f"| {name} | {n:,} | {len(max_cuts)} | {depth} | {first_s:.3f} | {ours_s:.3f} | {ours.get_n_leaves():,} | "
              f"{theirs_s:.3f} | {theirs.get_n_leaves():,} | {theirs_s / ours_s:.2f} |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5,
                        help="runs of each call of the first table; the fastest is kept (default 5)")
    parser.add_argument("--versus-runs", type=int, default=1,
                        help="runs of each fit of the second and third tables (default 1: scikit-learn's take "
                             "minutes)")
    parser.add_argument("--cases", default="",
                        help="cases of the second and third tables, space separated (default: all)")
    parser.add_argument("--threads", type=int, default=None, help="zelkor's threads (default: every core)")
    parser.add_argument("--only", choices=["overhead", "versus", "depth"], help="one table alone")
    arguments = parser.parse_args()
    print(f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores; Python {platform.python_version()}, "
          f"numpy {np.__version__}")
    print()
    if arguments.only in (None, "overhead"):
        overhead_table(arguments.runs, arguments.threads)
    if arguments.only in (None, "versus"):
        versus_table(arguments.cases.split(), arguments.versus_runs, arguments.threads)
    if arguments.only in (None, "depth"):
        same_depth_table(arguments.cases.split(), arguments.versus_runs)


if __name__ == "__main__":
    main()
