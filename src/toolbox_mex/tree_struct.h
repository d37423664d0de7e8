// SPDX-License-Identifier: GPL-3.0-or-later
// The learned tree as a host struct and back. Reading checks every field
// before any value is used: a struct handed back by a user may be anything.
#pragma once

#include <cstdint>

#include "engine/tree/tree.h"
#include "mex.h"

// Fields, one row per node in pre-order (the root is node 1): CutFeature (0
// for a leaf, else the 1-based feature), Children ([lower upper], 1-based, 0
// 0 for a leaf), CellLower and CellUpper (the cell in the unit cube), Label
// (class 0..K-1, -1 for none), ClassCounts, ClassWeights and Cost; then the
// scalars NumLeaves and Depth. ClassCounts and ClassWeights have a column
// for each of the nb_classes classes, 0 for those learning kept no slot for.
mxArray* tree_to_struct(const Tree& tree, int32_t dim, int32_t nb_classes);

struct CheckedTree {
  Tree tree;  // a slot for every class
  int32_t dim = 0;
  int32_t nb_classes = 0;
};

// The tree in a struct with (at least) the fields above; fails with a
// message naming the field at the first thing wrong. Cells are checked for
// shape and order only, so they may be in any units.
CheckedTree tree_from_struct(const mxArray* value);
