// The inputs of zelkor_mex('fit', ...), checked and converted. The toolbox's
// .m functions have already checked what a user gives; these checks keep a
// direct call from reading anything it should not.
#pragma once

#include <cstdint>
#include <vector>

#include "mex.h"

struct FitProblem {
  int32_t dim = 0;
  std::vector<double> coords;     // dim per point, point after point, in [0, 1]
  std::vector<int32_t> classes;   // 0..nb_classes-1
  int32_t nb_classes = 0;
  std::vector<double> weights;    // one per point
  std::vector<uint16_t> max_cuts; // one per feature
  int32_t mode = 1;
  int32_t penalty = 2;
  std::vector<double> pen_wt;     // one per class
  double leaf_cost = 0.0;

  std::size_t size() const { return classes.size(); }
};

// prhs[1..9]: X, y, K, w, max_cuts, mode, penalty, pen_wt, leaf_cost.
FitProblem read_fit_arguments(int nrhs, const mxArray* prhs[]);
