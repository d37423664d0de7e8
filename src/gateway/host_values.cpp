// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway/host_values.h"

#include <cmath>

#include "engine/engine.h"

// Guards reads of host arrays in layers: the type is checked before the element count, the count
// before an element is read, and the range before the cast to int32_t, which is undefined for
// values that don't fit.
void require_real_double(const mxArray* array, const std::string& what) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    fail(what + " must be a real, non-sparse double array");
  }
}

void require_values(const mxArray* array, std::size_t count, const std::string& what) {
  require_real_double(array, what);
  if (mxGetNumberOfElements(array) < count) {
    fail(what + " must hold at least " + std::to_string(count) + (count == 1 ? " value" : " values"));
  }
}

double first_value(const mxArray* array, const std::string& what) {
  require_values(array, 1, what);
  return mxGetPr(array)[0];
}

// Both bounds are exclusive: -2147483648.9 truncates to -2147483648 and passes, 2147483648.0 does
// not, and NaN fails both comparisons.
bool truncates_to_int32(double value) { return value > -2147483649.0 && value < 2147483648.0; }

void fail_not_int32(const std::string& what) {
  fail(what + " must be a finite number within the 32-bit integer range");
}

int32_t truncate_to_int32(double value, const std::string& what) {
  if (!truncates_to_int32(value)) fail_not_int32(what);
  return static_cast<int32_t>(value);
}
