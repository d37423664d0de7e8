// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs of zelkor_mex('folds', ...) and zelkor_mex('cv', ...), checked
// and converted.
#pragma once

#include <cstdint>
#include <vector>

#include "mex.h"
#include "toolbox/cv_grid.h"

struct FoldRequest {
  std::vector<int32_t> classes;  // 1..nb_c
  int32_t nb_c = 1;
  int32_t nb_folds = 2;
  uint64_t seed = 0;
};

// prhs[1..4]: y, K, k, seed.
FoldRequest read_fold_arguments(int nrhs, const mxArray* prhs[]);

struct CrossValidationRequest {
  CrossValidationData data;
  std::vector<GridSetting> grid;
  int32_t threads = 0;  // 0: the machine's hardware threads
  bool verbose = false;
};

// prhs[1..12]: X, y, K, w, folds, mode, penalty, pen_wt, max_cuts,
// leaf_cost, threads, verbose.
CrossValidationRequest read_cv_arguments(int nrhs, const mxArray* prhs[]);
