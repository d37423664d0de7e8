# SPDX-License-Identifier: GPL-3.0-or-later
"""Looking at a model, and moving it between hosts: export_text (the text of
zelkor_view), plot_leaves (the picture of zelkor_plot), load_octave_model and
save_octave_model (a model as a struct of a .mat file)."""

import numpy as np

from . import _core
from ._estimators import DyadicTreeClassifier, DyadicTreeClassifierCV
from ._validation import depth_parameter

# The order of zelkor_fit's struct.
_MODEL_FIELDS = (
    "ClassNames",
    "NumFeatures",
    "Bounds",
    "MaxCuts",
    "MaxDepth",
    "Mode",
    "Penalty",
    "PenaltyWeight",
    "LeafCost",
    "NumLeaves",
    "Depth",
    "CutFeature",
    "Children",
    "CellLower",
    "CellUpper",
    "Label",
    "ClassCounts",
    "ClassWeights",
    "Cost",
)


def _number(value):
    """A number as zelkor_view writes it: printf's %.6g."""
    return "%.6g" % float(value)


def _class_name_texts(names):
    """Class names as zelkor_view writes them: numbers with %.6g, logical
    classes as false and true, texts as they are."""
    if isinstance(names, np.ndarray) and names.dtype.kind == "b":
        return ["true" if v else "false" for v in names.reshape(-1)]
    if isinstance(names, np.ndarray) and names.dtype.kind in "iuf":
        return [_number(v) for v in names.reshape(-1)]
    return [str(v) for v in (names.reshape(-1) if isinstance(names, np.ndarray) else names)]


def _feature_names(fields, d):
    """The model's PredictorNames, or x1..xd for a model without them."""
    names = fields.get("PredictorNames")
    if isinstance(names, list) and len(names) == d:
        return [str(name) for name in names]
    return [f"x{j + 1}" for j in range(d)]


def _fitted_classifier(model):
    if isinstance(model, DyadicTreeClassifierCV):
        if not hasattr(model, "best_estimator_"):
            from sklearn.exceptions import NotFittedError

            raise NotFittedError("This DyadicTreeClassifierCV instance is not fitted yet; call fit first")
        return model.best_estimator_
    if isinstance(model, DyadicTreeClassifier):
        from sklearn.utils.validation import check_is_fitted

        check_is_fitted(model)
        return model
    return None


def _model_and_names(model, function):
    """The model's dict, checked, and its class names as texts."""
    estimator = _fitted_classifier(model)
    if estimator is not None:
        return estimator.model_, _class_name_texts(estimator.classes_)
    if not isinstance(model, dict):
        raise TypeError(
            f"{function}: model must be a fitted DyadicTreeClassifier or DyadicTreeClassifierCV, "
            f"or a model's dict, not {type(model).__name__}"
        )
    _core.check(model, function)
    return model, _class_name_texts(model["ClassNames"])


def _counted(n, one, many):
    return f"1 {one}" if n == 1 else f"{n} {many}"


def export_text(model, feature_names=None):
    """The tree as indented text, one line per node: the text of Octave's
    ``zelkor_view``.

    The first line sums the tree up (its depth followed by the model's
    depth budget, when it has one). Each node follows, indented by two
    spaces per level, in pre-order, with its number (1-based, as
    ``zelkor_view`` numbers it: node i is row i - 1 of ``tree_``'s arrays),
    its cell in the units of X (each feature the path has cut, as
    ``lo <= xj < hi``, ``<= hi`` at the upper bound, or "whole box" for the
    root), its cut (``xj < v: node a, else node b``) or "leaf", its class
    ("class -" for a node without one of its own) and its training points of
    each class. Numbers are written with printf's ``%.6g``, bool classes as
    false and true.

    Parameters
    ----------
    model : DyadicTreeClassifier, DyadicTreeClassifierCV or dict
        A fitted estimator (the CV's best estimator), or a model's dict as
        ``zelkor._core.fit`` returns it or ``load_octave_model`` reads it
        (checked by the core's model check).
    feature_names : sequence of str or None, default=None
        The names to write for the features. None: the model's
        PredictorNames (the column names of a DataFrame X, else x1, x2, ...).

    Returns
    -------
    text : str
        The lines, each ended by a newline.

    Examples
    --------
    >>> import numpy as np
    >>> from zelkor import DyadicTreeClassifier, export_text
    >>> tree = DyadicTreeClassifier(max_cuts=2, penalty=1, penalty_weight=0.1, bounds=[[0], [1]])
    >>> print(export_text(tree.fit([[0.1], [0.3], [0.6], [0.9]], [0, 0, 1, 0])), end="")
    Decision tree of 3 leaves, depth 2, on 1 feature; classes 0 1
    1  whole box  x1 < 0.5: node 2, else node 3  class 0  counts 3 1
      2  0 <= x1 < 0.5  leaf  class 0  counts 2 0
      3  0.5 <= x1 <= 1  x1 < 0.75: node 4, else node 5  class 0  counts 1 1
        4  0.5 <= x1 < 0.75  leaf  class 1  counts 0 1
        5  0.75 <= x1 <= 1  leaf  class 0  counts 1 0
    """
    fields, names = _model_and_names(model, "export_text")
    d = int(np.asarray(fields["NumFeatures"]).reshape(-1)[0])
    if feature_names is None:
        feature = _feature_names(fields, d)
    else:
        feature = [str(name) for name in feature_names]
        if len(feature) != d:
            raise ValueError(f"export_text: feature_names must hold {d} names, one per feature, not {len(feature)}")
    cut_feature = np.asarray(fields["CutFeature"]).reshape(-1).astype(np.int64)
    children = np.asarray(fields["Children"]).reshape(-1, 2).astype(np.int64)
    lower_corner = np.asarray(fields["CellLower"], dtype=np.float64).reshape(cut_feature.size, d)
    upper_corner = np.asarray(fields["CellUpper"], dtype=np.float64).reshape(cut_feature.size, d)
    bounds = np.asarray(fields["Bounds"], dtype=np.float64).reshape(2, d)
    label = np.asarray(fields["Label"]).reshape(-1).astype(np.int64)
    counts = np.asarray(fields["ClassCounts"], dtype=np.float64).reshape(cut_feature.size, -1)
    leaves = int(np.asarray(fields["NumLeaves"]).reshape(-1)[0])
    depth = int(np.asarray(fields["Depth"]).reshape(-1)[0])
    budget = float(np.asarray(fields.get("MaxDepth", np.inf)).reshape(-1)[0])
    budget_text = "" if np.isinf(budget) else f" (budget {int(budget)})"

    lines = [
        f"Decision tree of {_counted(leaves, 'leaf', 'leaves')}, depth {depth}{budget_text}, "
        f"on {_counted(d, 'feature', 'features')}; classes {' '.join(names)}"
    ]
    nodes = cut_feature.size
    level = np.zeros(nodes, dtype=np.int64)
    for i in range(nodes):
        if cut_feature[i] > 0:
            level[children[i] - 1] = level[i] + 1
    for i in range(nodes):
        f = cut_feature[i]
        if f > 0:
            upper = children[i, 1]
            cut = (
                f"{feature[f - 1]} < {_number(lower_corner[upper - 1, f - 1])}: "
                f"node {children[i, 0]}, else node {upper}"
            )
        else:
            cut = "leaf"
        lo, hi = lower_corner[i], upper_corner[i]
        parts = []
        for j in np.flatnonzero((lo > bounds[0]) | (hi < bounds[1])):
            close = "<=" if hi[j] == bounds[1, j] else "<"
            parts.append(f"{_number(lo[j])} <= {feature[j]} {close} {_number(hi[j])}")
        cell = ", ".join(parts) if parts else "whole box"
        name = names[label[i]] if label[i] >= 0 else "-"
        count_text = "".join(f" {int(c)}" for c in counts[i])
        lines.append(f"{'  ' * level[i]}{i + 1}  {cell}  {cut}  class {name}  counts{count_text}")
    return "".join(line + "\n" for line in lines)


_BASE_COLORS = np.array(
    [
        [0.10, 0.20, 0.65],
        [0.70, 0.10, 0.10],
        [0.10, 0.55, 0.15],
        [0.85, 0.55, 0.00],
        [0.50, 0.15, 0.60],
        [0.00, 0.55, 0.60],
        [0.45, 0.30, 0.15],
    ]
)


def _effective_labels(cut_feature, children, label):
    """The class each node predicts: its own, or its nearest ancestor's
    (pre-order puts every parent before its children)."""
    result = label.copy()
    for i in range(cut_feature.size):
        if cut_feature[i] > 0:
            for child in children[i] - 1:
                if label[child] < 0:
                    result[child] = result[i]
    return result


def plot_leaves(model, X=None, y=None, features=(0, 1), ax=None, colors=None):
    """Draw the leaves of a tree, coloured by class: the picture of Octave's
    ``zelkor_plot``.

    Every leaf's cell is a rectangle filled with a light tint of the colour
    of the class it predicts (grey where no node on its path has a class),
    and the points X lie on top in the full colour of their label y. With one
    feature the cells are bands and each class's points lie on a line of
    their own. With more than two features the leaves are projected onto the
    two features chosen, so cells may overlap; the title says so. Draws into
    ``ax`` (by default the current axes), keeping what it holds.

    Parameters
    ----------
    model : DyadicTreeClassifier, DyadicTreeClassifierCV or dict
        A fitted estimator, or a model's dict (checked by the core).
    X : array-like of shape (m, n_features) or None
        Points in the units the model was fitted in.
    y : array-like of shape (m,) or None
        Their labels, each one of the model's classes.
    features : (int, int), default=(0, 1)
        The two features on the horizontal and vertical axes, 0-based; a
        model of one feature takes ``(0,)``, which the default then means.
    ax : matplotlib Axes or None
        Where to draw; None for ``matplotlib.pyplot.gca()``.
    colors : array-like of shape (K, 3) or None
        RGB colours in [0, 1], one per class; the leaves get them lightened.
        None: blue, red, then further distinct colours.

    Returns
    -------
    handles : types.SimpleNamespace
        ``leaves`` (one PolyCollection of every leaf), ``points`` (one Line2D
        per class; one in all without y, none without X) and ``ax``.
    """
    import types

    from matplotlib.collections import PolyCollection

    fields, names = _model_and_names(model, "plot_leaves")
    estimator = _fitted_classifier(model)
    d = int(np.asarray(fields["NumFeatures"]).reshape(-1)[0])
    counts = np.asarray(fields["ClassCounts"])
    K = counts.shape[1]
    features = tuple(features)
    if d == 1 and features == (0, 1):
        features = (0,)
    wanted = min(d, 2)
    if (
        len(features) != wanted
        or any(not float(f).is_integer() or f < 0 or f >= d for f in features)
        or (wanted == 2 and features[0] == features[1])
    ):
        raise ValueError(f"plot_leaves: features must be {wanted} distinct feature indices in 0..{d - 1}")
    features = tuple(int(f) for f in features)
    if colors is None:
        colors = _BASE_COLORS[np.arange(K) % len(_BASE_COLORS)]
    else:
        colors = np.asarray(colors, dtype=np.float64)
        if colors.shape != (K, 3) or np.any(colors < 0) or np.any(colors > 1):
            raise ValueError(f"plot_leaves: colors must be {K} x 3 RGB values in [0, 1]")

    code = None
    if X is not None:
        X = np.asarray(X, dtype=np.float64)
        if X.ndim != 2 or X.shape[1] != d:
            raise ValueError(f"plot_leaves: X must be a real m x {d} matrix")
        if y is not None:
            y = np.asarray(y).reshape(-1)
            classes = estimator.classes_ if estimator is not None else np.asarray(fields["ClassNames"]).reshape(-1)
            code = np.searchsorted(classes, y) if y.shape[0] == X.shape[0] else None
            if code is None or np.any(code >= len(classes)) or np.any(classes[np.minimum(code, len(classes) - 1)] != y):
                raise ValueError("plot_leaves: y must hold one label per row of X, each one of the model's classes")

    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    cut_feature = np.asarray(fields["CutFeature"]).reshape(-1).astype(np.int64)
    children = np.asarray(fields["Children"]).reshape(-1, 2).astype(np.int64)
    lower = np.asarray(fields["CellLower"], dtype=np.float64).reshape(cut_feature.size, d)
    upper = np.asarray(fields["CellUpper"], dtype=np.float64).reshape(cut_feature.size, d)
    bounds = np.asarray(fields["Bounds"], dtype=np.float64).reshape(2, d)
    if len(features) == 1:
        lower = np.column_stack([lower[:, features[0]], np.zeros(cut_feature.size)])
        upper = np.column_stack([upper[:, features[0]], np.ones(cut_feature.size)])
        bounds = np.column_stack([bounds[:, features[0]], [0.0, 1.0]])
    else:
        lower, upper, bounds = lower[:, features], upper[:, features], bounds[:, features]

    leaves = np.flatnonzero(cut_feature == 0)
    label = _effective_labels(cut_feature, children, np.asarray(fields["Label"]).reshape(-1).astype(np.int64))
    tint = np.vstack([0.7 + 0.3 * colors, [0.85, 0.85, 0.85]])
    colour_of = np.where(label[leaves] >= 0, label[leaves], K)
    rectangles = [
        [(lower[i, 0], lower[i, 1]), (upper[i, 0], lower[i, 1]), (upper[i, 0], upper[i, 1]), (lower[i, 0], upper[i, 1])]
        for i in leaves
    ]
    handles = types.SimpleNamespace(ax=ax, points=[])
    handles.leaves = PolyCollection(rectangles, facecolors=tint[colour_of], edgecolors=(0.35, 0.35, 0.35))
    ax.add_collection(handles.leaves)

    if X is not None:
        px = X[:, features[0]]
        if len(features) == 1:
            py = np.full(X.shape[0], 0.5) if code is None else (code + 0.5) / K
        else:
            py = X[:, features[1]]
        if code is None:
            handles.points = ax.plot(px, py, "k.", markersize=6)
        else:
            for k in range(K):
                on = code == k
                handles.points += ax.plot(px[on], py[on], ".", color=colors[k], markersize=6)

    span = bounds[1] - bounds[0]
    span = np.where(span == 0, 1.0, span)
    ax.set_xlim(bounds[0, 0], bounds[0, 0] + span[0])
    ax.set_ylim(bounds[0, 1], bounds[0, 1] + span[1])
    feature = _feature_names(fields, d)
    ax.set_xlabel(feature[features[0]])
    leaves_count = int(np.asarray(fields["NumLeaves"]).reshape(-1)[0])
    depth = int(np.asarray(fields["Depth"]).reshape(-1)[0])
    if len(features) == 1:
        ax.set_ylabel("class")
        ax.set_yticks((np.arange(K) + 0.5) / K)
        ax.set_yticklabels(names)
    else:
        ax.set_ylabel(feature[features[1]])
    if d > 2:
        ax.set_title(
            f"Projection of the {leaves_count} leaves onto {feature[features[0]]} and {feature[features[1]]} "
            f"(tree of depth {depth} on {d} features)"
        )
    else:
        ax.set_title(f"Decision tree: {leaves_count} leaves, depth {depth}")
    return handles


def _mat_value(value, name):
    """A field of a loaded struct as the core reads it: numbers as a 2-D
    float array; a cell array of texts or a char matrix as a list of str (a
    char matrix's rows keep their padding, as Octave's do)."""
    array = np.asarray(value)
    if array.dtype.kind == "b":
        return np.atleast_2d(array)  # logical class names
    if array.dtype.kind in "iuf":
        return np.atleast_2d(np.asarray(array, dtype=np.float64))
    if array.dtype.kind == "U":
        return [str(row) for row in array.reshape(-1)]
    if array.dtype.kind == "O":
        texts = []
        for element in array.reshape(-1, order="F"):
            element = np.asarray(element)
            if element.size == 0:
                texts.append("")
            elif element.dtype.kind == "U":
                texts.append("".join(str(part) for part in element.reshape(-1)))
            else:
                break
        else:
            return texts
    raise ValueError(f"load_octave_model: model.{name} must hold numbers or texts")


def _struct_variable(contents, path, variable):
    def is_struct(value):
        return isinstance(value, np.ndarray) and value.dtype.names is not None and value.size == 1

    if variable is not None:
        if variable not in contents:
            raise ValueError(f"load_octave_model: {path} holds no variable '{variable}'")
        value = contents[variable]
        if not is_struct(value):
            raise ValueError(f"load_octave_model: '{variable}' in {path} is not a struct")
        return value
    structs = [name for name, value in contents.items() if not name.startswith("__") and is_struct(value)]
    if len(structs) != 1:
        raise ValueError(
            f"load_octave_model: {path} holds {len(structs)} structs ({', '.join(structs) or 'none'}); "
            "name the model's with variable="
        )
    return contents[structs[0]]


def load_octave_model(path, variable=None):
    """Read a model that Octave's or MATLAB's ``zelkor_fit`` made, from a
    .mat file (Octave: ``save -v7 file.mat model``), as a fitted
    DyadicTreeClassifier.

    The struct is read with ``scipy.io.loadmat`` and checked by the core's
    full model check, as ``zelkor_predict`` checks it; the classifier then
    predicts the same labels, scores and leaves as ``zelkor_predict`` in
    Octave. Its parameters are the model's settings (``max_cuts``, ``mode``,
    ``penalty``, ``penalty_weight`` (one value when the model's weights are
    all equal, else one per class), ``leaf_cost``, ``bounds``),
    so that fitting it on the same data learns the same model.

    Parameters
    ----------
    path : str or path-like
        The .mat file (MAT version 5 to 7).
    variable : str or None, default=None
        The struct's name in the file; None: its one struct.

    Returns
    -------
    estimator : DyadicTreeClassifier
        Fitted: ``classes_`` are the model's ClassNames (float numbers, or
        str), ``model_`` the struct's fields with ClassNames as the indices
        0..K-1, as ``fit`` keeps them.
    """
    import scipy.io

    contents = scipy.io.loadmat(path, squeeze_me=False, struct_as_record=True, chars_as_strings=True)
    struct = _struct_variable(contents, path, variable)
    model = {}
    for name in struct.dtype.names:
        model[name] = _mat_value(struct[name].reshape(-1)[0], name)
    _core.check(model, "load_octave_model")
    names = model["ClassNames"]
    classes = np.asarray(names).reshape(-1)
    K = classes.shape[0]
    fitted = {name: model[name] for name in _MODEL_FIELDS if name in model}
    fitted.update((name, value) for name, value in model.items() if name not in fitted)
    fitted["ClassNames"] = np.arange(K, dtype=np.float64).reshape(-1, 1)
    d = int(model["NumFeatures"].reshape(-1)[0])
    weights = tuple(float(v) for v in model["PenaltyWeight"].reshape(-1))
    estimator = DyadicTreeClassifier(
        max_cuts=tuple(int(v) for v in model["MaxCuts"].reshape(-1)),
        max_depth=depth_parameter(model["MaxDepth"]) if "MaxDepth" in model else None,
        mode=int(model["Mode"].reshape(-1)[0]),
        penalty=int(model["Penalty"].reshape(-1)[0]),
        penalty_weight=weights[0] if len(set(weights)) == 1 else weights,
        leaf_cost=float(model["LeafCost"].reshape(-1)[0]),
        bounds=np.array(model["Bounds"]).tolist(),
    )
    estimator.n_features_in_ = d
    return estimator._set_model(fitted, classes)


def octave_model(model):
    """The model's dict as ``zelkor_fit`` makes it: the fields in its order,
    ClassNames the class names themselves (K x 1 float numbers or bools, or a
    list of str) in place of the indices the estimator keeps.

    Parameters
    ----------
    model : DyadicTreeClassifier, DyadicTreeClassifierCV or dict
    """
    estimator = _fitted_classifier(model)
    if estimator is None:
        if not isinstance(model, dict):
            raise TypeError(
                "model must be a fitted DyadicTreeClassifier or DyadicTreeClassifierCV, or a model's dict, "
                f"not {type(model).__name__}"
            )
        _core.check(model, "save_octave_model")
        return dict(model)
    classes = estimator.classes_
    fields = dict(estimator.model_)
    if classes.dtype.kind == "b":
        fields["ClassNames"] = classes.reshape(-1, 1)
    elif classes.dtype.kind in "iuf":
        fields["ClassNames"] = classes.astype(np.float64).reshape(-1, 1)
    elif all(isinstance(c, str) for c in classes):
        fields["ClassNames"] = [str(c) for c in classes]
    else:
        raise ValueError("save_octave_model: the classes must be numbers, bools or str to be written for Octave")
    return fields


def save_octave_model(model, path, variable="model"):
    """Write a model to a .mat file that Octave's and MATLAB's
    ``zelkor_predict`` accept (``load file.mat`` then ``zelkor_predict(model,
    X)``), with ``scipy.io.savemat``.

    The struct has ``zelkor_fit``'s fields, its ClassNames the classes as a
    K x 1 double column (numbers), a logical column (bools) or a K x 1 cell
    array of strings.

    Parameters
    ----------
    model : DyadicTreeClassifier, DyadicTreeClassifierCV or dict
        A fitted estimator (the CV's best estimator), or a model's dict.
    path : str or path-like
        The file to write (MAT version 5, which Octave reads as it reads its
        own ``-v7`` files).
    variable : str, default='model'
        The struct's name in the file.
    """
    import scipy.io

    fields = octave_model(model)
    struct = {}
    for name, value in fields.items():
        if isinstance(value, list):
            cell = np.empty((len(value), 1), dtype=object)
            for k, text in enumerate(value):
                cell[k, 0] = text
            struct[name] = cell
        elif np.asarray(value).dtype.kind == "b":
            struct[name] = np.atleast_2d(np.asarray(value))  # logical
        else:
            struct[name] = np.atleast_2d(np.asarray(value, dtype=np.float64))
    scipy.io.savemat(path, {variable: struct}, do_compression=True, oned_as="column")
