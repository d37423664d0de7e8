// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs of zelkor_mex('fit', ...), checked and converted. The toolbox's
// .m functions have already checked what a user gives; these checks keep a
// direct call from reading anything it should not.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/point_set.h"
#include "engine/settings.h"
#include "mex.h"

struct FitProblem {
  std::vector<double> coords;      // dim per point, point after point, in [0, 1]
  std::vector<int32_t> classes;    // the engine's classes 1..K
  std::vector<double> weights;     // one per point
  std::vector<uint16_t> max_cuts;  // one per feature
  // As zelkor_core sets it for 'penalty', 'pen_wt', 'cst_pen' given in that
  // order: under the constant kind the weight is the cost of an empty half,
  // and every leaf costs leaf_cost.
  SettingsRequest request;

  PointSet points() const { return PointSet{request.dim, classes.size(), coords.data(), classes.data()}; }
};

// prhs[1..9]: X, y, K, w, max_cuts, mode, penalty, pen_wt, leaf_cost.
FitProblem read_fit_arguments(int nrhs, const mxArray* prhs[]);
