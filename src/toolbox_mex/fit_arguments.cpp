// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/fit_arguments.h"

#include <cmath>
#include <string>

#include "toolbox_mex/host_arguments.h"
#include "toolbox_mex/toolbox_error.h"

namespace {

// Converts the arguments of the 'fit' command into a FitProblem, stopping at the first bad value
// with a message naming the argument. X is read first because its shape gives d and n, which fix
// the required lengths of y, w and max_cuts; K is read next because it bounds the classes and
// fixes the length of pen_wt. Values are copied into the problem's vectors, so nothing in it
// points into host arrays.
constexpr int kFitArguments = 10;
constexpr int32_t kMostClasses = 32767;
constexpr int32_t kMostCuts = 16;

// Fills p.coords and returns the number of features; the caller gets the number of points by
// dividing the size of coords by it.
int32_t read_points(const mxArray* array, FitProblem& p) {
  const std::string name = "fit: X (input 2)";
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2) {
    fail_argument(name + " must be a real double d x n matrix");
  }
  if (mxGetM(array) == 0 || mxGetN(array) == 0) fail_argument(name + " must have at least one row and one column");
  if (mxGetM(array) > 65535 || mxGetN(array) > 2147483647u) fail_argument(name + " is too large");
  const std::size_t dim = mxGetM(array);
  const double* values = mxGetPr(array);
  p.coords.assign(values, values + mxGetNumberOfElements(array));
  for (std::size_t k = 0; k < p.coords.size(); ++k) {
    // The negation makes NaN fail as well as values outside [0, 1].
    if (!(p.coords[k] >= 0.0 && p.coords[k] <= 1.0)) {
      fail_argument(name + ", point " + std::to_string(k / dim + 1) + ", feature " + std::to_string(k % dim + 1) +
                    " is " + number_text(p.coords[k]) + "; coordinates must lie in [0, 1]");
    }
  }
  return static_cast<int32_t>(dim);
}

// Requires exactly 1 x count and copies it; an infinity or NaN is reported by its 1-based
// position. Signs are not restricted, so negative and zero entries pass.
std::vector<double> finite_row(const mxArray* array, const std::string& name, std::size_t count) {
  const double* values = double_matrix(array, name, 1, count);
  std::vector<double> row(values, values + count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(row[i])) fail_argument(name + ", entry " + std::to_string(i + 1) + " is not finite");
  }
  return row;
}

}  // namespace

FitProblem read_fit_arguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs != kFitArguments) {
    fail_argument("fit takes 9 arguments after 'fit': X, y, K, w, max_cuts, mode, penalty, pen_wt, leaf_cost");
  }
  FitProblem p;
  SettingsRequest& r = p.request;
  r.dim = read_points(prhs[1], p);
  const auto dim = static_cast<std::size_t>(r.dim);
  const std::size_t n = p.coords.size() / dim;
  r.nb_c = integer_scalar(prhs[3], "fit: K (input 4)", 1, kMostClasses);

  const std::string labels = "fit: y (input 3)";
  const double* y = double_matrix(prhs[2], labels, 1, n);
  p.classes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The range is tested before the cast below, so only whole numbers from 0 to K-1 reach it; NaN
    // fails the first comparison.
    if (!(y[i] >= 0 && y[i] < r.nb_c && std::floor(y[i]) == y[i])) {
      fail_argument(labels + ", entry " + std::to_string(i + 1) + " is " + number_text(y[i]) +
                    "; classes must be integers in 0..K-1");
    }
    p.classes[i] = static_cast<int32_t>(y[i]) + 1;
  }
  p.weights = finite_row(prhs[4], "fit: w (input 5)", n);

  const std::string cuts = "fit: max_cuts (input 6)";
  const double* max_cuts = double_matrix(prhs[5], cuts, 1, dim);
  for (std::size_t d = 0; d < dim; ++d) {
    if (!(max_cuts[d] >= 0 && max_cuts[d] <= kMostCuts && std::floor(max_cuts[d]) == max_cuts[d])) {
      fail_argument(cuts + ", entry " + std::to_string(d + 1) + " is " + number_text(max_cuts[d]) +
                    "; cut limits must be integers in 0..16");
    }
    p.max_cuts.push_back(static_cast<uint16_t>(max_cuts[d]));
  }
  r.mode = integer_scalar(prhs[6], "fit: mode (input 7)", 1, 3);
  r.penalty = integer_scalar(prhs[7], "fit: penalty (input 8)", 1, 4);
  // Each value is valid on its own, so the pair can only be refused once both are read.
  if (r.penalty == 4 && r.mode != 3) fail_argument("fit: penalty 4 needs mode 3");
  const std::vector<double> pen_wt = finite_row(prhs[8], "fit: pen_wt (input 9)", static_cast<std::size_t>(r.nb_c));
  // pen_wt must have K entries whichever kind is chosen, but kind 1 uses only the first. With K =
  // 3 and weights 0.5, 0.7, 0.7, empty_pen becomes 0.5 and r.pen_wt is left as it was.
  if (r.penalty == 1) {
    r.empty_pen = pen_wt[0];
  } else {
    r.pen_wt = pen_wt;
  }
  r.cst_pen = finite_scalar(prhs[9], "fit: leaf_cost (input 10)");
  return p;
}
