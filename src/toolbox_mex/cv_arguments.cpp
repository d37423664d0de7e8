// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/cv_arguments.h"

#include <cmath>
#include <string>

#include "toolbox_mex/host_arguments.h"
#include "toolbox_mex/toolbox_error.h"

namespace {

// Turns the host arrays of the 'folds' and 'cv' commands into request structs, failing at the
// first bad value with a message naming the argument and, for arrays, the entry. Both readers
// check the argument count before touching prhs and then settle the sizes, since later shapes and
// ranges depend on them: X gives d and n, K bounds the classes, and the rows of mode give the
// number of grid settings G. Values are copied, so a request keeps no pointer into host arrays.
// Classes go from 0-based to 1-based, folds from 1-based to 0-based.
constexpr int32_t kMostClasses = 32767;
constexpr int32_t kMostCuts = 16;
constexpr int32_t kMostThreads = 4096;
constexpr double kMostSeed = 9007199254740992.0;  // 2^53: every integer up to it is a double

// NaN fails both comparisons and an infinity fails one of them, so a value that passes is finite
// and whole and can be cast to an integer type covering the range.
bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

// k counts from 0 but the text counts from 1, as the host's users index: k = 0 gives "entry 1".
std::string entry_text(const std::string& name, std::size_t k) { return name + ", entry " + std::to_string(k + 1); }

// 1 x n classes 0..K-1, as the engine's 1..K.
std::vector<int32_t> read_classes(const mxArray* array, const std::string& name, std::size_t n, int32_t nb_c) {
  const double* y = double_matrix(array, name, 1, n);
  std::vector<int32_t> classes(n);
  for (std::size_t i = 0; i < n; ++i) {
    // With K = 3 the values 0, 1 and 2 pass and are stored as 1, 2 and 3; 3 itself is refused.
    if (!is_integer_in(y[i], 0, nb_c - 1)) {
      fail_argument(entry_text(name, i) + " is " + number_text(y[i]) + "; classes must be integers in 0..K-1");
    }
    classes[i] = static_cast<int32_t>(y[i]) + 1;
  }
  return classes;
}

// The number of rows G of a real double G x cols matrix, at least one.
std::size_t grid_rows(const mxArray* array, const std::string& name, std::size_t cols) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2) {
    fail_argument(name + " must be a real double matrix");
  }
  // Zero rows would mean a grid without settings. The row count returned here is what the other
  // grid arguments must then match.
  if (mxGetM(array) == 0 || mxGetN(array) != cols) {
    fail_argument(name + " must be G x " + std::to_string(cols) + " (one row per setting), not " +
                  std::to_string(mxGetM(array)) + " x " + std::to_string(mxGetN(array)));
  }
  return mxGetM(array);
}

// Column c of the G x cols matrix, each entry checked.
template <class Check>
std::vector<double> grid_column(const mxArray* array, const std::string& name, std::size_t rows, std::size_t cols,
                                std::size_t c, Check check, const char* rule) {
  // The host stores matrices column by column, so column c starts c * rows values in: with 4
  // settings, column 2 (from 0) starts at value 8. double_matrix has already confirmed the full
  // shape, which keeps this offset inside the array.
  const double* values = double_matrix(array, name, rows, cols) + c * rows;
  std::vector<double> column(values, values + rows);
  for (std::size_t g = 0; g < rows; ++g) {
    if (!check(column[g])) {
      fail_argument(name + ", setting " + std::to_string(g + 1) + (cols > 1 ? ", column " + std::to_string(c + 1) : "") +
                    " is " + number_text(column[g]) + "; " + rule);
    }
  }
  return column;
}

void read_points(const mxArray* array, const std::string& name, CrossValidationData& data) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2) {
    fail_argument(name + " must be a real double d x n matrix");
  }
  if (mxGetM(array) == 0 || mxGetN(array) == 0) fail_argument(name + " must have at least one row and one column");
  // These limits keep both counts within int32_t, so the casts of the dimension here and of fold
  // numbers up to n later lose nothing.
  if (mxGetM(array) > 65535 || mxGetN(array) > 2147483646u) fail_argument(name + " is too large");
  const std::size_t dim = mxGetM(array);
  const double* values = mxGetPr(array);
  data.dim = static_cast<int32_t>(dim);
  data.coords.assign(values, values + mxGetNumberOfElements(array));
  for (std::size_t k = 0; k < data.coords.size(); ++k) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(data.coords[k] >= 0.0 && data.coords[k] <= 1.0)) {
      // Points are columns, so with dim = 3 the value at k = 7 belongs to point 3, feature 2.
      fail_argument(name + ", point " + std::to_string(k / dim + 1) + ", feature " + std::to_string(k % dim + 1) +
                    " is " + number_text(data.coords[k]) + "; coordinates must lie in [0, 1]");
    }
  }
}

}  // namespace

FoldRequest read_fold_arguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs != 5) fail_argument("folds takes 4 arguments after 'folds': y, K, k, seed");
  FoldRequest r;
  const std::string labels = "folds: y (input 2)";
  // The length n comes from y itself, so its shape is tested here first; read_classes then refuses
  // complex, sparse or higher-dimensional input through double_matrix.
  if (!mxIsDouble(prhs[1]) || mxGetM(prhs[1]) != 1 || mxGetN(prhs[1]) == 0) {
    fail_argument(labels + " must be a real double 1 x n row, n at least 1");
  }
  const std::size_t n = mxGetN(prhs[1]);
  // K is read before y because it sets the upper bound for the classes.
  r.nb_c = integer_scalar(prhs[2], "folds: K (input 3)", 1, kMostClasses);
  r.classes = read_classes(prhs[1], labels, n, r.nb_c);
  // There can be no more folds than examples. The count is capped before the cast because n may
  // exceed what int32_t holds.
  const int32_t most_folds = n > 2147483647u ? 2147483647 : static_cast<int32_t>(n);
  // With one example the range for k would be 2..1, which nothing meets, so this case gets its own
  // message.
  if (most_folds < 2) fail_argument("folds: y (input 2) must hold at least 2 examples to make 2 folds");
  r.nb_folds = integer_scalar(prhs[3], "folds: k (input 4)", 2, most_folds);
  // Read as a plain double because integer_scalar returns only 32 bits, while a seed may go up to
  // 2^53.
  const double seed = *double_matrix(prhs[4], "folds: seed (input 5)", 1, 1);
  if (!is_integer_in(seed, 0, kMostSeed)) {
    fail_argument("folds: seed (input 5) is " + number_text(seed) + "; it must be an integer in 0..2^53");
  }
  r.seed = static_cast<uint64_t>(seed);
  return r;
}

CrossValidationRequest read_cv_arguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs != 13) {
    fail_argument(
        "cv takes 12 arguments after 'cv': X, y, K, w, folds, mode, penalty, pen_wt, max_cuts, leaf_cost, threads, "
        "verbose");
  }
  CrossValidationRequest r;
  CrossValidationData& data = r.data;
  read_points(prhs[1], "cv: X (input 2)", data);
  const auto dim = static_cast<std::size_t>(data.dim);
  // read_points has ensured dim is at least 1 and coords holds whole columns, so the division is
  // exact.
  const std::size_t n = data.coords.size() / dim;
  data.nb_c = integer_scalar(prhs[3], "cv: K (input 4)", 1, kMostClasses);
  const auto nb_c = static_cast<std::size_t>(data.nb_c);
  data.classes = read_classes(prhs[2], "cv: y (input 3)", n, data.nb_c);

  const std::string weights = "cv: w (input 5)";
  // An empty double array means no weights were given and leaves data.weights empty. An empty
  // array of another class still goes to double_matrix and is refused there.
  if (mxGetNumberOfElements(prhs[4]) != 0 || !mxIsDouble(prhs[4])) {
    const double* w = double_matrix(prhs[4], weights, 1, n);
    data.weights.assign(w, w + n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(w[i])) fail_argument(entry_text(weights, i) + " is not finite");
    }
  }

  const std::string folds = "cv: folds (input 6)";
  const double* f = double_matrix(prhs[5], folds, 1, n);
  data.folds.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_integer_in(f[i], 1, static_cast<double>(n))) {
      fail_argument(entry_text(folds, i) + " is " + number_text(f[i]) + "; folds must be integers in 1..n");
    }
    data.folds[i] = static_cast<int32_t>(f[i]) - 1;
    // Raises nb_folds to the highest fold number seen. Numbers may have gaps: 1, 3, 3 is stored as
    // 0, 2, 2 and makes nb_folds at least 3.
    if (data.folds[i] + 1 > data.nb_folds) data.nb_folds = data.folds[i] + 1;
  }

  const std::size_t g_count = grid_rows(prhs[6], "cv: mode (input 7)", 1);
  // Builds a range check for grid_column; the inner lambda copies lo and hi because it outlives
  // this call.
  const auto in = [](double lo, double hi) { return [lo, hi](double v) { return is_integer_in(v, lo, hi); }; };
  const auto finite = [](double v) { return std::isfinite(v); };
  const std::vector<double> modes = grid_column(prhs[6], "cv: mode (input 7)", g_count, 1, 0, in(1, 3),
                                                "modes must be integers in 1..3");
  const std::vector<double> penalties = grid_column(prhs[7], "cv: penalty (input 8)", g_count, 1, 0, in(1, 4),
                                                    "penalty kinds must be integers in 1..4");
  r.grid.resize(g_count);
  // Each pass takes one class's column and appends one weight to every setting, so pen_wt ends up
  // in class order with nb_c entries. The max_cuts loop below does the same by feature.
  for (std::size_t c = 0; c < nb_c; ++c) {
    const std::vector<double> column =
        grid_column(prhs[8], "cv: pen_wt (input 9)", g_count, nb_c, c, finite, "weights must be finite");
    for (std::size_t g = 0; g < g_count; ++g) r.grid[g].pen_wt.push_back(column[g]);
  }
  for (std::size_t d = 0; d < dim; ++d) {
    const std::vector<double> column = grid_column(prhs[9], "cv: max_cuts (input 10)", g_count, dim, d,
                                                   in(0, kMostCuts), "cut limits must be integers in 0..16");
    for (std::size_t g = 0; g < g_count; ++g) r.grid[g].max_cuts.push_back(static_cast<uint16_t>(column[g]));
  }
  const std::vector<double> leaf_costs =
      grid_column(prhs[10], "cv: leaf_cost (input 11)", g_count, 1, 0, finite, "leaf costs must be finite");
  for (std::size_t g = 0; g < g_count; ++g) {
    GridSetting& s = r.grid[g];
    s.mode = static_cast<int32_t>(modes[g]);
    s.penalty = static_cast<int32_t>(penalties[g]);
    s.leaf_cost = leaf_costs[g];
    // This rule ties two arguments together, so it waits until both have passed their own range
    // checks.
    if (s.penalty == 4 && s.mode != 3) {
      fail_argument("cv: penalty (input 8), setting " + std::to_string(g + 1) + ": penalty 4 needs mode 3");
    }
  }
  r.threads = integer_scalar(prhs[11], "cv: threads (input 12)", 0, kMostThreads);
  r.verbose = integer_scalar(prhs[12], "cv: verbose (input 13)", 0, 1) == 1;
  return r;
}
