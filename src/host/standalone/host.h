// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone host: makes arrays, calls mexFunction the way Octave or
// MATLAB would, and hands back the results, the console text and the error.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "mex.h"

// An array's values beside plain vectors, as tests compare them; found
// through the allocator's namespace.
inline bool operator==(const UnsetVector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<double>& a, const UnsetVector<double>& b) { return b == a; }
inline bool operator!=(const UnsetVector<double>& a, const std::vector<double>& b) { return !(a == b); }
inline bool operator!=(const std::vector<double>& a, const UnsetVector<double>& b) { return !(b == a); }

namespace host {

// An array's values, column after column.
using Values = UnsetVector<double>;

struct ArrayDeleter {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A real double matrix, values given column after column.
Array matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values);
Array row(const std::vector<double>& values);
Array scalar(double value);
// A char row of a UTF-8 text (0 x 0 for "").
Array text(const std::string& value);
// Arrays of other kinds, for checking that the module refuses them.
Array complex_matrix(std::size_t rows, std::size_t cols);
Array sparse_matrix(std::size_t rows, std::size_t cols);
Array int32_matrix(std::size_t rows, std::size_t cols);
// A 1 x 1 struct with these fields, in this order.
Array structure(std::vector<std::pair<std::string, Array>> fields);

// An array of any numeric class or logical, of these dimensions, the
// values given as doubles column after column and converted as the host
// converts them (a logical is true where the value is not 0).
Array numeric(mxClassID class_id, const std::vector<std::size_t>& dims, const std::vector<double>& values);
Array logical(std::size_t rows, std::size_t cols, const std::vector<double>& values);
// A char matrix of these UTF-8 rows, the shorter ones padded with blanks.
Array char_rows(const std::vector<std::string>& rows);
// A rows x cols cell array, elements column after column; a null element
// is left unset, as a cell made in a module may be.
Array cell(std::size_t rows, std::size_t cols, std::vector<Array> elements);
// A rows x cols cell array of char rows.
Array text_cell(std::size_t rows, std::size_t cols, const std::vector<std::string>& texts);
// A rows x cols struct array: element e's field f is fields[e * names.size() + f];
// a null one is left unset.
Array struct_array(std::size_t rows, std::size_t cols, const std::vector<std::string>& names,
                   std::vector<Array> fields);
// A value that is none of the above: a function handle, an object of a class.
Array function_handle();
Array object(const std::string& class_name);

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
  // The slots the module filled, in order, as numbers: a numeric or
  // logical array's elements as doubles, no values for any other.
  std::vector<Matrix> outputs;
  // The same slots' arrays themselves, owned, to read with the mx*
  // operations (structs, cells, chars).
  std::vector<Array> arrays;
};

// Calls mexFunction (zelkor_core's) with nlhs result slots. With echo set, console text is
// also written to the standard output stream as it is printed. During the
// call SIGINT is the host's interrupt: the call is asked to stop, and the
// handler that was there before comes back afterwards.
CallResult call(int nlhs, const std::vector<const mxArray*>& inputs, bool echo = false);

// The same with another module's entry, which stands in for its
// mexFunction: a test program links several modules' entries, but only one
// mexFunction.
using Entry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
CallResult call(Entry entry, int nlhs, const std::vector<const mxArray*>& inputs, bool echo = false);

// Asks the running call to stop, as SIGINT does (safe from any thread or a
// signal handler).
void interrupt();

// The arrays made and not yet freed, cells and fields included: what a
// test compares before and after a call to see that nothing was lost.
std::size_t live_arrays();

}  // namespace host
