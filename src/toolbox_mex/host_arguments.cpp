// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/host_arguments.h"

#include <cmath>
#include <cstdio>

#include "toolbox_mex/toolbox_error.h"

// Gives the argument readers checked access to host arrays: double_matrix tests class and shape
// before handing out the data pointer, and the scalar readers are its 1 x 1 case with a further
// test on the value. The pointer still belongs to the host array.
const double* double_matrix(const mxArray* array, const std::string& name, std::size_t rows, std::size_t cols) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    fail_argument(name + " must be a real double array");
  }
  // mxGetN multiplies all dimensions after the first, so a 1 x 2 x 3 array would pass as 1 x 6
  // without the dimension count.
  if (mxGetNumberOfDimensions(array) != 2 || mxGetM(array) != rows || mxGetN(array) != cols) {
    fail_argument(name + " must be " + std::to_string(rows) + " x " + std::to_string(cols) + ", not " +
                  std::to_string(mxGetM(array)) + " x " + std::to_string(mxGetN(array)));
  }
  return mxGetPr(array);
}

int32_t integer_scalar(const mxArray* array, const std::string& name, int32_t lowest, int32_t highest) {
  const double value = *double_matrix(array, name, 1, 1);
  // NaN fails the comparisons, and the range test keeps the cast within int32_t.
  if (!(value >= lowest && value <= highest && std::floor(value) == value)) {
    fail_argument(name + " is " + number_text(value) + "; it must be an integer in " + std::to_string(lowest) + ".." +
                  std::to_string(highest));
  }
  return static_cast<int32_t>(value);
}

double finite_scalar(const mxArray* array, const std::string& name) {
  const double value = *double_matrix(array, name, 1, 1);
  if (!std::isfinite(value)) fail_argument(name + " must be finite, not " + number_text(value));
  return value;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  char buffer[64];
  // 17 significant digits tell any two doubles apart, so a value just outside a range does not
  // print as the limit.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}
