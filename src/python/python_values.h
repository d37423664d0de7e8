// SPDX-License-Identifier: GPL-3.0-or-later
// Python values as the toolbox core takes them, and its results back as
// Python values. Both run with the GIL held.
//
// In: a numpy numeric or bool array (its shape, a 1-D array of n an n x 1
// column, numbers column after column as the core reads them), a Python
// bool, int, float or complex (1 x 1), a list or tuple of numbers (as numpy
// reads it), str (a char row, UTF-8), a list, tuple or numpy array of str
// (a list of texts), a dict (a 1 x 1 struct), a list of dicts with the same
// keys (an n x 1 struct). Anything else is "other", named by its type.
//
// Out: numbers as a float64 array of the value's shape (bool for logical
// values), a text as str (a list of str for several rows), a list of texts
// as a list of str, a 1 x 1 struct as a dict, any other struct as a list of
// dicts.
#pragma once

#include <pybind11/pybind11.h>

#include "toolbox/host_value.h"

HostValue host_value_of(pybind11::handle value);

pybind11::object python_value_of(const HostValue& value);
