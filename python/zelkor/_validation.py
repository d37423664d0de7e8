# SPDX-License-Identifier: GPL-3.0-or-later
"""From scikit-learn's conventions to the toolbox core's options, and back.

Nothing here decides what a valid option is: the values are converted to
the types the core reads (text, or 2-D float arrays) and handed over; the
core checks them and raises ``zelkor._core.ZelkorError`` (a ``ValueError``)
with the toolbox's message. What is decided here are scikit-learn's own
conventions: ``n_jobs`` as joblib counts, ``random_state``, 0-based fold
and node indices, and the handling of ``sample_weight`` that the
estimators' docstrings state.
"""

import numbers

import numpy as np
from joblib import cpu_count
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import _check_sample_weight

from . import _core

# The toolbox's option behind each estimator parameter, for the note that an
# error of the core gets.
PARAMETER_OF_OPTION = {
    "MaxCuts": "max_cuts",
    "MaxDepth": "max_depth",
    "Mode": "mode",
    "Penalty": "penalty",
    "PenaltyWeight": "penalty_weight",
    "LeafCost": "leaf_cost",
    "Bounds": "bounds",
    "Threads": "n_jobs",
    "MemoryLimit": "memory_limit",
    "Weights": "sample_weight",
    "KFold": "cv",
    "Folds": "cv",
    "Seed": "random_state",
    "Rule": "rule",
    "Verbose": "verbose",
    "PredictorNames": "X (its column names)",
    "X": "X",
    "y": "y",
}

PARAMETER_OF_CV_OPTION = dict(
    PARAMETER_OF_OPTION, MaxCuts="max_cuts", MaxDepth="max_depths", Mode="modes", Penalty="penalties", PenaltyWeight="penalty_weights"
)


def option_value(value, parameter):
    """A parameter's value in a type the core reads.

    Text stays text; booleans, numbers and arrays of numbers become 2-D
    float64 arrays (a scalar 1 x 1, a sequence a row, a 2-D array as it
    is). Anything else is refused with a TypeError naming the parameter.
    """
    if isinstance(value, str):
        return value
    try:
        array = np.asarray(value)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{parameter} must be a number, a sequence of numbers or a text, not {value!r}") from error
    if array.dtype.kind not in "biuf" or array.ndim > 2:
        raise TypeError(f"{parameter} must be a number, a sequence of numbers or a text, not {value!r}")
    array = np.asarray(array, dtype=np.float64)
    if array.ndim < 2:
        array = array.reshape(1, -1)
    return array


def choices_value(value, width, parameter):
    """A list of grid choices as the core reads it.

    Each choice is a scalar (the same for every feature or class) or a
    sequence of ``width`` values. Scalars alone make a column (one choice
    per entry); with a sequence among them every choice becomes a row of
    ``width`` values. A 2-D array is taken as one choice per row.
    """
    if isinstance(value, str):
        return value
    if isinstance(value, np.ndarray) and value.ndim == 2:
        return option_value(value, parameter)
    if np.isscalar(value) or (isinstance(value, np.ndarray) and value.ndim == 0):
        return option_value(value, parameter)
    try:
        choices = list(value)
    except TypeError as error:
        raise TypeError(f"{parameter} must be a list of choices, each a number or a sequence of numbers") from error
    rows = []
    for choice in choices:
        row = option_value(choice, parameter)
        if isinstance(row, str) or row.shape[0] != 1:
            raise TypeError(f"{parameter} must be a list of choices, each a number or a sequence of numbers")
        rows.append(row[0])
    if not rows:
        return np.zeros((0, 1))
    if all(row.size == 1 for row in rows):
        return np.array([[row[0]] for row in rows], dtype=np.float64)
    if any(row.size != width and row.size != 1 for row in rows):
        # A row of another width is handed on as it is, for the core to refuse.
        return np.array([row for row in rows if row.size != 1][0], dtype=np.float64).reshape(1, -1)
    return np.array([np.full(width, row[0]) if row.size == 1 else row for row in rows], dtype=np.float64)


def thread_count(n_jobs):
    """n_jobs as joblib counts it: None leaves the toolbox's default (every
    core, or ZELKOR_THREADS), a negative number counts back from the
    machine's cores (-1 every core, -2 all but one), others as given."""
    if n_jobs is None:
        return None
    if isinstance(n_jobs, numbers.Integral) and not isinstance(n_jobs, bool) and n_jobs < 0:
        return max(1, cpu_count() + 1 + int(n_jobs))
    return n_jobs


def add_option(options, name, value, parameter):
    """Appends name, value to options unless value is None (the default)."""
    if value is not None:
        options += [name, option_value(value, parameter)]


def tree_options(estimator, weights):
    """zelkor_fit's options from an estimator's parameters of the same
    names (max_cuts, max_depth, mode, penalty, penalty_weight, leaf_cost,
    bounds, n_jobs, memory_limit), with the sample weights when given."""
    options = []
    add_option(options, "MaxCuts", estimator.max_cuts, "max_cuts")
    add_option(options, "MaxDepth", estimator.max_depth, "max_depth")
    add_option(options, "Mode", estimator.mode, "mode")
    add_option(options, "Penalty", estimator.penalty, "penalty")
    add_option(options, "PenaltyWeight", estimator.penalty_weight, "penalty_weight")
    add_option(options, "LeafCost", estimator.leaf_cost, "leaf_cost")
    add_option(options, "Bounds", estimator.bounds, "bounds")
    add_option(options, "Threads", thread_count(estimator.n_jobs), "n_jobs")
    add_option(options, "MemoryLimit", estimator.memory_limit, "memory_limit")
    if weights is not None:
        options += ["Weights", weights.reshape(1, -1)]
    return options


def thread_options(n_jobs):
    options = []
    add_option(options, "Threads", thread_count(n_jobs), "n_jobs")
    return options


def seed_value(random_state):
    """random_state as the core's Seed: an int as it is; None or a
    RandomState draws a seed from it, as scikit-learn's estimators do."""
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        return int(random_state)
    return int(check_random_state(random_state).randint(np.iinfo(np.int32).max))


def encoded_labels(y):
    """classes_ and each label's index in it, as np.unique(y,
    return_inverse=True) gives them, after scikit-learn's check that y holds
    class labels.

    Integer and bool labels, which that check always passes, are counted in
    one pass over a table of their range (when the range is at most a few
    times n) instead of sorted.
    """
    if y.dtype.kind in "biu" and y.ndim == 1 and y.size:
        values = y.view(np.uint8) if y.dtype.kind == "b" else y
        lo, hi = int(values.min()), int(values.max())
        span = hi - lo + 1
        if span <= 4 * y.size + 1024 and hi <= np.iinfo(np.int64).max:
            offsets = values.astype(np.int64) - np.int64(lo)
            present = np.zeros(span, dtype=bool)
            present[offsets] = True
            index = np.cumsum(present, dtype=np.intp) - 1
            classes = (np.flatnonzero(present).astype(np.int64) + np.int64(lo)).astype(y.dtype)
            return classes, index[offsets]
    check_classification_targets(y)
    return np.unique(y, return_inverse=True)


def prepared_weights(sample_weight, X):
    """sample_weight as the estimators' docstrings say: rows of weight 0
    left out, equal positive weights left to the default, others divided by
    their largest magnitude and then by the sum of their magnitudes.

    Returns the rows to keep (None for all) and the weights to give (None
    for the default).
    """
    if sample_weight is None:
        return None, None
    weights = _check_sample_weight(sample_weight, X, dtype=np.float64)
    keep = weights != 0
    if not keep.any():
        raise ValueError("sample_weight is 0 for every sample: there is nothing to learn from")
    if keep.all():
        keep = None
    else:
        weights = weights[keep]
    if weights[0] > 0 and np.all(weights == weights[0]):
        return keep, None
    weights = weights / np.max(np.abs(weights))
    return keep, weights / np.sum(np.abs(weights))


def zero_based_folds(cv, X, y, groups):
    """The fold of each sample, 0-based, from an array of fold indices, a
    scikit-learn splitter or an iterable of (train, test) index pairs."""
    n = X.shape[0]
    if hasattr(cv, "split"):
        splits = cv.split(X, y, groups)
    else:
        array = None
        try:
            array = np.asarray(cv)
        except (TypeError, ValueError):
            pass
        if array is not None and array.ndim == 1 and array.dtype.kind in "biuf":
            return array.astype(np.float64)  # 0-based fold indices, as given
        splits = cv
    folds = np.full(n, -1.0)
    tested = np.zeros(n, dtype=np.int64)
    everyone = np.arange(n)
    for k, split in enumerate(splits):
        try:
            train, test = split
        except (TypeError, ValueError) as error:
            raise ValueError("cv: each split must be a pair (train indices, test indices)") from error
        test = everyone[np.asarray(test)]
        train = everyone[np.asarray(train)]
        tested[test] += 1
        folds[test] = k
        outside = np.ones(n, dtype=bool)
        outside[test] = False
        if not np.array_equal(np.sort(train), everyone[outside]):
            raise ValueError(
                f"cv: split {k} trains on other samples than all those outside its test fold; "
                "the folds must partition the samples"
            )
    if np.any(tested != 1):
        bad = int(np.flatnonzero(tested != 1)[0])
        raise ValueError(
            f"cv: sample {bad} is in {int(tested[bad])} test folds; "
            "every sample must be in exactly one test fold"
        )
    return folds


class ParameterNote:
    """Adds to an error of the core a note naming the estimator's parameter
    behind the toolbox's option that the error names."""

    def __init__(self, parameters):
        self.parameters = parameters

    def __enter__(self):
        return self

    def __exit__(self, kind, error, traceback):
        if error is not None and isinstance(error, _core.ZelkorError):
            what = getattr(error, "identifier", "").rsplit(":", 1)[-1]
            parameter = self.parameters.get(what)
            if parameter is not None and hasattr(error, "add_note"):
                note = f"(the toolbox's option {what} is the parameter {parameter}"
                if what == "Folds":
                    note += ", whose fold indices 0..F-1 are given to the core as 1..F"
                error.add_note(note + ")")
        return False


def as_int(value):
    return int(np.asarray(value).reshape(-1)[0])


def depth_parameter(value):
    """A model's MaxDepth as the parameter max_depth: None for Inf (no
    budget), else an int."""
    depth = float(np.asarray(value).reshape(-1)[0])
    return None if np.isinf(depth) else int(depth)


def depth_choices(value):
    """max_depths as the core's list of MaxDepth choices: None in it is Inf
    (no budget); a single value is one choice."""
    if value is None or isinstance(value, str) or np.isscalar(value):
        return option_value(np.inf if value is None else value, "max_depths")
    try:
        choices = list(value)
    except TypeError as error:
        raise TypeError("max_depths must be a list of choices, each an int or None") from error
    return option_value([np.inf if choice is None else choice for choice in choices], "max_depths")


def row_tuple(value, kind=float):
    return tuple(kind(v) for v in np.asarray(value).reshape(-1))
