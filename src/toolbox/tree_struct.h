// The tree as a host struct and back. Reading checks every field before any
// value is used: a struct handed back by a user may be anything.
#pragma once

#include "mex.h"
#include "toolbox/model_tree.h"

// Fields CutFeature, Children, CellLower, CellUpper, Label, ClassCounts,
// ClassWeights, Cost (one row per node), NumLeaves and Depth.
mxArray* tree_to_struct(const ModelTree& tree);

// The tree in a struct with (at least) the fields above; fails with a
// message naming the field at the first thing wrong. Cells are checked for
// shape and order only, so they may be in any units.
ModelTree tree_from_struct(const mxArray* value);
