// SPDX-License-Identifier: GPL-3.0-or-later
// The host's arrays as the toolbox core's HostValue and back: the only
// place the toolbox's MEX module reads or makes an array. Reading accepts
// any array and never fails on what it holds; the core judges it.
#pragma once

#include <memory>

#include "mex.h"
#include "toolbox/host_value.h"

// An array this module made and has not yet handed to the host (a result
// slot, a cell, a field): freed if the call fails first.
struct HostArrayDeleter {
  void operator()(mxArray* array) const {
    if (array != nullptr) mxDestroyArray(array);
  }
};
using OwnedArray = std::unique_ptr<mxArray, HostArrayDeleter>;

// Numeric (every class) and logical arrays become numbers, all elements as
// doubles, column after column; those of a complex or sparse one are not
// read, only flagged. A char array becomes text, one text per row (UTF-8);
// a cell of char rows (or '') a text list; a struct a record, its fields
// converted element after element (structs nested past a few levels are
// left unread, as other). Anything else is other, with its class name. The
// dimensions are always the array's. A null array (an unset cell or field)
// reads as [].
HostValue read_host_value(const mxArray* array);

// The array of a value the core made: numbers as a double array (a logical
// one for class "logical", the class's own for another numeric class), a
// text as a char matrix of its rows, a text list as a cell array of char
// rows, a record as a struct array. A value that contradicts itself (too
// few numbers for its size, a field name that is not one) fails as an
// internal error; nothing made on the way is left behind.
OwnedArray make_host_array(const HostValue& value);
