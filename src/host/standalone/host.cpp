// SPDX-License-Identifier: GPL-3.0-or-later
#include "host.h"

#include "host/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

enum class ArrayKind { real_double, complex_double, sparse_double, int32, text, structure };

struct mxArray_tag {
  ArrayKind kind = ArrayKind::real_double;
  std::size_t rows = 0;
  std::size_t cols = 0;
  mwSize dims[2] = {0, 0};
  host::Values values;  // column after column
  std::string chars;
  // A struct: its field names, and per element one owned value per field.
  std::vector<std::string> field_names;
  std::vector<mxArray*> field_values;

  ~mxArray_tag() {
    for (mxArray* value : field_values) delete value;
  }
};

namespace {

// What mexErrMsgTxt throws to get back to host::call.
struct CallAborted {
  std::string message;
  std::string identifier;
};

// Lock-free, so that a signal handler may set it.
std::atomic<int> interrupt_requested{0};

struct Console {
  std::string text;
  bool echo = false;
};

Console& console() {
  static Console instance;
  return instance;
}

host::Array make(ArrayKind kind, std::size_t rows, std::size_t cols, bool zeroed = true) {
  host::Array array(new mxArray);
  array->kind = kind;
  array->rows = rows;
  array->cols = cols;
  array->dims[0] = rows;
  array->dims[1] = cols;
  if (zeroed) {
    array->values.assign(rows * cols, 0.0);
  } else {
    array->values.resize(rows * cols);
  }
  return array;
}

}  // namespace

std::size_t mxGetM(const mxArray* array) { return array->rows; }
std::size_t mxGetN(const mxArray* array) { return array->cols; }
std::size_t mxGetNumberOfElements(const mxArray* array) { return array->rows * array->cols; }

double* mxGetPr(const mxArray* array) {
  auto* writable = const_cast<mxArray*>(array);
  return writable->values.empty() ? nullptr : writable->values.data();
}

double mxGetScalar(const mxArray* array) {
  return array->values.empty() ? 0.0 : array->values[0];
}

bool mxIsChar(const mxArray* array) { return array->kind == ArrayKind::text; }
bool mxIsDouble(const mxArray* array) {
  return array->kind == ArrayKind::real_double || array->kind == ArrayKind::complex_double ||
         array->kind == ArrayKind::sparse_double;
}
bool mxIsComplex(const mxArray* array) { return array->kind == ArrayKind::complex_double; }
bool mxIsSparse(const mxArray* array) { return array->kind == ArrayKind::sparse_double; }

int mxGetString(const mxArray* array, char* buffer, mwSize size) {
  if (size == 0) return 1;
  if (array->kind != ArrayKind::text) {
    buffer[0] = '\0';
    return 1;
  }
  const std::size_t n = array->chars.size() < size - 1 ? array->chars.size() : size - 1;
  std::memcpy(buffer, array->chars.data(), n);
  buffer[n] = '\0';
  return n == array->chars.size() ? 0 : 1;
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity) {
  const ArrayKind kind = complexity == mxREAL ? ArrayKind::real_double : ArrayKind::complex_double;
  return make(kind, rows, cols).release();
}

mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize cols, mxClassID, mxComplexity complexity) {
  const ArrayKind kind = complexity == mxREAL ? ArrayKind::real_double : ArrayKind::complex_double;
  return make(kind, rows, cols, false).release();
}

void mxDestroyArray(mxArray* array) { delete array; }

mwSize mxGetNumberOfDimensions(const mxArray*) { return 2; }
const mwSize* mxGetDimensions(const mxArray* array) { return array->dims; }

bool mxIsStruct(const mxArray* array) { return array->kind == ArrayKind::structure; }

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int nfields, const char** names) {
  mxArray* array = make(ArrayKind::structure, rows, cols).release();
  array->values.clear();
  for (int k = 0; k < nfields; ++k) array->field_names.push_back(names[k]);
  array->field_values.assign(rows * cols * static_cast<std::size_t>(nfields), nullptr);
  return array;
}

namespace {

mxArray** field_slot(const mxArray* array, mwSize index, const char* name) {
  if (array->kind != ArrayKind::structure || index >= array->rows * array->cols) return nullptr;
  const std::size_t count = array->field_names.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (array->field_names[k] == name) return const_cast<mxArray**>(&array->field_values[index * count + k]);
  }
  return nullptr;
}

}  // namespace

mxArray* mxGetField(const mxArray* array, mwSize index, const char* name) {
  mxArray** slot = field_slot(array, index, name);
  return slot == nullptr ? nullptr : *slot;
}

void mxSetField(mxArray* array, mwSize index, const char* name, mxArray* value) {
  mxArray** slot = field_slot(array, index, name);
  if (slot == nullptr) throw std::invalid_argument(std::string("mxSetField: no field ") + name);
  *slot = value;  // like the real hosts, the old value is not freed
}

int mexEvalString(const char*) { return 0; }

namespace {

// A printf format and its arguments, as text of any length.
std::string formatted(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  console().text += text;
  if (console().echo) std::fputs(text.c_str(), stdout);
  return static_cast<int>(text.size());
}

void mexErrMsgTxt(const char* message) { throw CallAborted{message, ""}; }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = formatted(format, args);
  va_end(args);
  throw CallAborted{message, identifier};
}

bool host_interrupt_pending() { return interrupt_requested.load() != 0; }

extern "C" void zelkor_standalone_on_sigint(int) { interrupt_requested.store(1); }

namespace host {

Array matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  if (values.size() != rows * cols) throw std::invalid_argument("host::matrix: wrong number of values");
  Array array = make(ArrayKind::real_double, rows, cols);
  array->values.assign(values.begin(), values.end());
  return array;
}

Array row(const std::vector<double>& values) { return matrix(1, values.size(), values); }
Array scalar(double value) { return matrix(1, 1, {value}); }

Array text(const std::string& value) {
  Array array = make(ArrayKind::text, value.empty() ? 0 : 1, value.size());
  array->values.clear();
  array->chars = value;
  return array;
}

Array complex_matrix(std::size_t rows, std::size_t cols) {
  return make(ArrayKind::complex_double, rows, cols);
}
Array sparse_matrix(std::size_t rows, std::size_t cols) {
  return make(ArrayKind::sparse_double, rows, cols);
}
Array int32_matrix(std::size_t rows, std::size_t cols) { return make(ArrayKind::int32, rows, cols); }

Array structure(std::vector<std::pair<std::string, Array>> fields) {
  std::vector<const char*> names;
  for (const auto& field : fields) names.push_back(field.first.c_str());
  Array array(mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
  for (auto& field : fields) mxSetField(array.get(), 0, field.first.c_str(), field.second.release());
  return array;
}

CallResult call(int nlhs, const std::vector<const mxArray*>& inputs, bool echo) {
  return call(mexFunction, nlhs, inputs, echo);
}

CallResult call(Entry entry, int nlhs, const std::vector<const mxArray*>& inputs, bool echo) {
  CallResult result;
  console().text.clear();
  console().echo = echo;
  const std::size_t slots = nlhs > 0 ? static_cast<std::size_t>(nlhs) : 1;
  std::vector<mxArray*> plhs(slots, nullptr);
  std::vector<const mxArray*> prhs(inputs);
  interrupt_requested.store(0);
  const auto previous_handler = std::signal(SIGINT, zelkor_standalone_on_sigint);
  try {
    entry(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.empty() ? nullptr : prhs.data());
  } catch (const CallAborted& aborted) {
    result.failed = true;
    result.error = aborted.message;
    result.identifier = aborted.identifier;
  }
  if (previous_handler != SIG_ERR) std::signal(SIGINT, previous_handler);
  interrupt_requested.store(0);
  for (mxArray* out : plhs) {
    if (out == nullptr) break;
    if (!result.failed) result.outputs.push_back(Matrix{out->rows, out->cols, std::move(out->values)});
    mxDestroyArray(out);
  }
  result.console = console().text;
  console().text.clear();
  console().echo = false;
  return result;
}

void interrupt() { interrupt_requested.store(1); }

}  // namespace host
