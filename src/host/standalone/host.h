// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone host: makes arrays, calls mexFunction the way Octave or
// MATLAB would, and hands back the results, the console text and the error.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mex.h"

namespace host {

// An allocator that leaves new values unset, as a host's uninitialised
// arrays do: resizing makes them without writing them.
template <class T>
struct LeftUnset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  LeftUnset() = default;
  template <class U>
  LeftUnset(const LeftUnset<U>&) noexcept {}  // NOLINT: converts as std::allocator does
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// An array's values, column after column.
using Values = std::vector<double, LeftUnset<double>>;

inline bool operator==(const Values& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<double>& a, const Values& b) { return b == a; }
inline bool operator!=(const Values& a, const std::vector<double>& b) { return !(a == b); }
inline bool operator!=(const std::vector<double>& a, const Values& b) { return !(b == a); }

struct ArrayDeleter {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A real double matrix, values given column after column.
Array matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values);
Array row(const std::vector<double>& values);
Array scalar(double value);
Array text(const std::string& value);
// Arrays of other kinds, for checking that the module refuses them.
Array complex_matrix(std::size_t rows, std::size_t cols);
Array sparse_matrix(std::size_t rows, std::size_t cols);
Array int32_matrix(std::size_t rows, std::size_t cols);
// A 1 x 1 struct with these fields, in this order.
Array structure(std::vector<std::pair<std::string, Array>> fields);

struct Matrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  Values values;
};

struct CallResult {
  bool failed = false;
  std::string error;             // the message given to mexErrMsgTxt or mexErrMsgIdAndTxt
  std::string identifier;        // the identifier given to mexErrMsgIdAndTxt
  std::string console;           // everything printed through mexPrintf
  std::vector<Matrix> outputs;   // the slots the module filled, in order
};

// Calls mexFunction with nlhs result slots. With echo set, console text is
// also written to the standard output stream as it is printed. During the
// call SIGINT is the host's interrupt: the call is asked to stop, and the
// handler that was there before comes back afterwards.
CallResult call(int nlhs, const std::vector<const mxArray*>& inputs, bool echo = false);

// Asks the running call to stop, as SIGINT does (safe from any thread or a
// signal handler).
void interrupt();

}  // namespace host
