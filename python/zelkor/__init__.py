# SPDX-License-Identifier: GPL-3.0-or-later
"""zelkor: exactly optimal decision trees over dyadic cells.

DyadicTreeClassifier, DyadicTreeClassifierCV and DyadicForestClassifier
(an ensemble of trees on shifted grids) are scikit-learn classifiers on
the compiled core, zelkor._core, the same core the Octave
toolbox calls: for the same data and settings both learn the same tree,
bit for bit. export_text and plot_leaves show a model;
load_octave_model and save_octave_model move one to and from Octave's
.mat files.
"""

from importlib import metadata as _metadata

from ._core import ZelkorError

try:
    __version__ = _metadata.version("zelkor")
except _metadata.PackageNotFoundError:  # run from a build tree, not installed
    __version__ = "unknown"

__all__ = ["ZelkorError"]

# The estimators and the model tools, where their modules are there: the
# package still imports without them.
try:
    from ._estimators import DyadicTreeClassifier, DyadicTreeClassifierCV
except ModuleNotFoundError as error:
    if error.name != __name__ + "._estimators":
        raise
else:
    __all__ += ["DyadicTreeClassifier", "DyadicTreeClassifierCV"]

try:
    from ._forest import DyadicForestClassifier
except ModuleNotFoundError as error:
    if error.name != __name__ + "._forest":
        raise
else:
    __all__ += ["DyadicForestClassifier"]

try:
    from ._display import export_text, load_octave_model, plot_leaves, save_octave_model
except ModuleNotFoundError as error:
    if error.name != __name__ + "._display":
        raise
else:
    __all__ += ["export_text", "plot_leaves", "load_octave_model", "save_octave_model"]
