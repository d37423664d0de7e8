// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/host_value_conversion.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/utf16.h"

namespace {

// Structs inside structs are read this deep; a model needs one level.
constexpr int kDeepestRecord = 8;

// Shared by reading and making. Being noreturn, it can end make_host_array, which has no return
// statement after its switch.
[[noreturn]] void fail_result(const std::string& message) {
  throw Failure("a result cannot be made: " + message, FailureKind::internal);
}

// ---- Texts. Octave's characters are bytes (UTF-8 as the user typed
// them); MATLAB's are UTF-16 code units. The core's texts are UTF-8.

// n characters, stride apart (a row of a char matrix), as UTF-8. (A
// template, so that only the host's kind of character is compiled.)
template <class Char>
std::string text_of(const Char* chars, std::size_t n, std::size_t stride) {
  if constexpr (sizeof(Char) == 1) {
    std::string text(n, '\0');
    // Stepping by stride walks along a row of a column-by-column matrix. Trailing blanks are kept.
    for (std::size_t k = 0; k < n; ++k) text[k] = static_cast<char>(chars[k * stride]);
    return text;
  } else {
    return utf16::text_of(chars, n, stride);
  }
}

// A UTF-8 text as the host's characters.
template <class Char = mxChar>
std::vector<Char> chars_of(const std::string& text) {
  if constexpr (sizeof(Char) == 1) {
    return std::vector<Char>(text.begin(), text.end());
  } else {
    return utf16::units_of<Char>(text);
  }
}

// ---- Reading.

std::vector<std::size_t> dims_of(const mxArray* array) {
  // Sizes are kept for every dimension, and a shorter list is filled with ones so that later code
  // can count on at least rows and columns.
  const auto ndims = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  const mwSize* dims = mxGetDimensions(array);
  std::vector<std::size_t> size;
  for (std::size_t k = 0; k < ndims; ++k) size.push_back(static_cast<std::size_t>(dims[k]));
  while (size.size() < 2) size.push_back(1);
  return size;
}

// T must be the element type of the array's class, since the data pointer carries no type.
// Everything is held as double, so 64-bit integers beyond 2^53 are rounded to a nearby double.
template <class T>
void copy_numbers(const void* data, std::size_t n, std::vector<double>& numbers) {
  const T* values = static_cast<const T*>(data);
  numbers.resize(n);
  for (std::size_t k = 0; k < n; ++k) numbers[k] = static_cast<double>(values[k]);
}

void read_numbers(const mxArray* array, mxClassID id, HostValue& value) {
  value.type = HostValue::Type::number;
  value.complex = mxIsComplex(array);
  value.sparse = mxIsSparse(array);
  const std::size_t n = value.count();
  // Complex and sparse arrays keep only their flags, class and size, with numbers left empty. A
  // sparse array stores just part of its elements, so reading count() values from its data would
  // run past the end.
  if (value.complex || value.sparse || n == 0) return;
  if (id == mxLOGICAL_CLASS) {
    const mxLogical* flags = mxGetLogicals(array);
    if (flags == nullptr) fail_result("the host gave no values for a logical array");
    value.numbers.resize(n);
    for (std::size_t k = 0; k < n; ++k) value.numbers[k] = flags[k] ? 1.0 : 0.0;
    return;
  }
  const void* data = mxGetData(array);
  // Reached only when there are elements to read, so a null pointer here is a failure and not an
  // empty array.
  if (data == nullptr) fail_result(std::string("the host gave no values for an array of class ") + value.class_name);
  switch (id) {
    case mxDOUBLE_CLASS: copy_numbers<double>(data, n, value.numbers); break;
    case mxSINGLE_CLASS: copy_numbers<float>(data, n, value.numbers); break;
    case mxINT8_CLASS: copy_numbers<int8_t>(data, n, value.numbers); break;
    case mxUINT8_CLASS: copy_numbers<uint8_t>(data, n, value.numbers); break;
    case mxINT16_CLASS: copy_numbers<int16_t>(data, n, value.numbers); break;
    case mxUINT16_CLASS: copy_numbers<uint16_t>(data, n, value.numbers); break;
    case mxINT32_CLASS: copy_numbers<int32_t>(data, n, value.numbers); break;
    case mxUINT32_CLASS: copy_numbers<uint32_t>(data, n, value.numbers); break;
    case mxINT64_CLASS: copy_numbers<int64_t>(data, n, value.numbers); break;
    case mxUINT64_CLASS: copy_numbers<uint64_t>(data, n, value.numbers); break;
    default: fail_result("an array of an unknown numeric class");
  }
}

void read_text(const mxArray* array, HostValue& value) {
  value.type = HostValue::Type::text;
  const std::size_t rows = value.rows();
  const std::size_t cols = value.cols();
  // The pointer is fetched only if there are characters, so an empty char array does not trip the
  // null check below.
  const mxChar* chars = value.count() == 0 ? nullptr : mxGetChars(array);
  if (value.count() != 0 && chars == nullptr) fail_result("the host gave no characters for a char array");
  value.texts.reserve(rows);
  // Row r starts at character r and takes every rows-th one: in a 2 x 3 array the second row is
  // characters 1, 3 and 5. A 3 x 0 array gives three empty texts.
  for (std::size_t r = 0; r < rows; ++r) value.texts.push_back(cols == 0 ? std::string() : text_of(chars + r, cols, rows));
}

// A char row or an empty char array: what a text list holds.
bool is_text_row(const mxArray* element) {
  return element != nullptr && mxIsChar(element) && mxGetNumberOfDimensions(element) == 2 &&
         (mxGetM(element) == 1 || mxGetNumberOfElements(element) == 0);
}

// A cell is either a list of texts or, if a single element is unset or is not a text row, of type
// other. All elements are checked before any is converted, so the other case holds no partial
// list. An empty cell becomes an empty text list.
void read_cell(const mxArray* array, HostValue& value) {
  const std::size_t n = value.count();
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_text_row(mxGetCell(array, static_cast<mwIndex>(k)))) {
      value.type = HostValue::Type::other;
      return;
    }
  }
  value.type = HostValue::Type::text_list;
  value.texts.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const mxArray* element = mxGetCell(array, static_cast<mwIndex>(k));
    const std::size_t length = mxGetNumberOfElements(element);
    // Elements are single rows, so their characters are adjacent and the stride is 1.
    value.texts.push_back(length == 0 ? std::string() : text_of(mxGetChars(element), length, 1));
  }
}

// Declared ahead because read_record calls it for each field, and it calls read_record for each
// struct.
HostValue read_value(const mxArray* array, int depth);

void read_record(const mxArray* array, HostValue& value, int depth) {
  // The outermost struct has depth 0, so eight nested levels are read and a struct at depth 8
  // becomes type other, with its class and size but no fields. This bounds the recursion.
  if (depth >= kDeepestRecord) {
    value.type = HostValue::Type::other;
    return;
  }
  value.type = HostValue::Type::record;
  const int nfields = mxGetNumberOfFields(array);
  for (int f = 0; f < nfields; ++f) {
    const char* name = mxGetFieldNameByNumber(array, f);
    value.field_names.push_back(name == nullptr ? std::string() : std::string(name));
  }
  const std::size_t n = value.count();
  value.fields.reserve(n * value.field_names.size());
  for (std::size_t e = 0; e < n; ++e) {
    // Values go element by element, all fields of one before the next: two elements with fields a
    // and b give a1, b1, a2, b2. make_record relies on the same order.
    for (int f = 0; f < nfields; ++f) value.fields.push_back(read_value(mxGetFieldByNumber(array, static_cast<mwIndex>(e), f), depth + 1));
  }
}

HostValue read_value(const mxArray* array, int depth) {
  // The host gives a null pointer for a struct field that was never set; it is read as an empty 0
  // x 0 matrix.
  if (array == nullptr) return HostValue::matrix(0, 0, {});
  HostValue value;
  const char* class_name = mxGetClassName(array);
  value.class_name = class_name == nullptr ? "unknown" : class_name;
  // Class name and size are stored before the switch because the readers below work from
  // value.count(), rows(), cols() and class_name.
  value.size = dims_of(array);
  const mxClassID id = mxGetClassID(array);
  switch (id) {
    case mxLOGICAL_CLASS:
    case mxDOUBLE_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      read_numbers(array, id, value);
      break;
    case mxCHAR_CLASS:
      read_text(array, value);
      break;
    case mxCELL_CLASS:
      read_cell(array, value);
      break;
    case mxSTRUCT_CLASS:
      read_record(array, value, depth);
      break;
    default:
      // Classes without a reader, such as function handles, still carry their name and size, so a
      // later message can say what the value was.
      value.type = HostValue::Type::other;
      break;
  }
  return value;
}

// ---- Making.

std::vector<mwSize> host_dims(const std::vector<std::size_t>& size) {
  if (size.size() < 2) fail_result("a value with fewer than two dimensions");
  std::vector<mwSize> dims;
  for (const std::size_t d : size) {
    // mwSize may be narrower than size_t, and a silent cast would then create an array of another
    // shape than the one filled later.
    if (d > static_cast<std::size_t>(std::numeric_limits<mwSize>::max())) fail_result("a dimension too large for the host");
    dims.push_back(static_cast<mwSize>(d));
  }
  return dims;
}

// Puts a fresh host array under ownership at once and turns a null result into an out-of-memory
// failure, so callers can use the array without testing it.
OwnedArray made(mxArray* array) {
  if (array == nullptr) throw Failure("out of memory", FailureKind::out_of_memory);
  return OwnedArray(array);
}

// Sets id only when the name is found. "logical" is not in the table because make_numbers creates
// logical arrays by a separate call.
bool numeric_class(const std::string& name, mxClassID& id) {
  static const std::pair<const char*, mxClassID> classes[] = {
      {"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"int8", mxINT8_CLASS},   {"uint8", mxUINT8_CLASS},
      {"int16", mxINT16_CLASS},   {"uint16", mxUINT16_CLASS}, {"int32", mxINT32_CLASS}, {"uint32", mxUINT32_CLASS},
      {"int64", mxINT64_CLASS},   {"uint64", mxUINT64_CLASS},
  };
  for (const auto& entry : classes) {
    if (name == entry.first) {
      id = entry.second;
      return true;
    }
  }
  return false;
}

// As the hosts convert a double to an integer class: rounded half away
// from 0, saturated at the class's range, NaN to 0.
template <class T>
void store_integers(void* data, const std::vector<double>& numbers) {
  T* out = static_cast<T*>(data);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const double v = numbers[k];
    // NaN is handled first because it would fail both range tests and reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) {
      out[k] = 0;
    } else if (v <= static_cast<double>(std::numeric_limits<T>::min())) {
      out[k] = std::numeric_limits<T>::min();
    } else if (v >= static_cast<double>(std::numeric_limits<T>::max())) {
      // The >= matters for 64-bit types: the largest int64_t, 2^63 - 1, becomes 2^63 as a double,
      // and a value of exactly 2^63 must be caught here because it does not fit the cast below.
      out[k] = std::numeric_limits<T>::max();
    } else {
      // For int8, 126.5 becomes 127 and -2.5 becomes -3. Values here lie strictly between the
      // limits, so rounding cannot leave the range.
      out[k] = static_cast<T>(std::round(v));
    }
  }
}

OwnedArray make_numbers(const HostValue& value) {
  if (value.complex || value.sparse) fail_result("a complex or sparse value");
  // The array is sized from value.size but filled from numbers, so unequal counts would write past
  // its end or leave elements unset.
  if (value.numbers.size() != value.count()) {
    fail_result("a value of " + std::to_string(value.count()) + " elements holds " +
                std::to_string(value.numbers.size()) + " numbers");
  }
  const std::vector<mwSize> dims = host_dims(value.size);
  const auto ndims = static_cast<mwSize>(dims.size());
  const std::size_t n = value.numbers.size();
  if (value.class_name == "logical") {
    OwnedArray array = made(mxCreateLogicalArray(ndims, dims.data()));
    mxLogical* flags = n == 0 ? nullptr : mxGetLogicals(array.get());
    // Anything other than 0 becomes true, NaN included, since NaN != 0 holds.
    for (std::size_t k = 0; k < n; ++k) flags[k] = value.numbers[k] != 0;
    return array;
  }
  mxClassID id = mxDOUBLE_CLASS;
  if (!numeric_class(value.class_name, id)) fail_result("a number of class '" + value.class_name + "'");
  OwnedArray array = made(mxCreateNumericArray(ndims, dims.data(), id, mxREAL));
  // An empty array has its class and shape already, and there is no data to write.
  if (n == 0) return array;
  void* data = mxGetData(array.get());
  switch (id) {
    case mxDOUBLE_CLASS: {
      double* out = static_cast<double*>(data);
      for (std::size_t k = 0; k < n; ++k) out[k] = value.numbers[k];
      break;
    }
    case mxSINGLE_CLASS: {
      float* out = static_cast<float*>(data);
      for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(value.numbers[k]);
      break;
    }
    case mxINT8_CLASS: store_integers<int8_t>(data, value.numbers); break;
    case mxUINT8_CLASS: store_integers<uint8_t>(data, value.numbers); break;
    case mxINT16_CLASS: store_integers<int16_t>(data, value.numbers); break;
    case mxUINT16_CLASS: store_integers<uint16_t>(data, value.numbers); break;
    case mxINT32_CLASS: store_integers<int32_t>(data, value.numbers); break;
    case mxUINT32_CLASS: store_integers<uint32_t>(data, value.numbers); break;
    case mxINT64_CLASS: store_integers<int64_t>(data, value.numbers); break;
    case mxUINT64_CLASS: store_integers<uint64_t>(data, value.numbers); break;
    // Not reached: numeric_class yields only the ten classes handled above, and any other name has
    // failed before the array was made.
    default: break;
  }
  return array;
}

// A char array of these rows, each padded with blanks to the widest (in
// the host's characters). A value whose rows fill its own shape keeps it
// (a char array of more than two dimensions, one with no rows).
OwnedArray make_text(const HostValue& value) {
  // Texts must be one per row or none at all; none is accepted further down only for a value
  // without elements.
  if (!value.texts.empty() && value.texts.size() != value.rows()) {
    fail_result("a text of " + std::to_string(value.rows()) + " rows holds " + std::to_string(value.texts.size()));
  }
  std::vector<std::vector<mxChar>> rows;
  std::size_t width = 0;
  for (const std::string& text : value.texts) {
    // Converted before measuring, because the width counts host characters: an accented letter can
    // be two bytes in Octave and one unit in MATLAB.
    rows.push_back(chars_of(text));
    if (rows.back().size() > width) width = rows.back().size();
  }
  if (rows.empty() && value.count() != 0) fail_result("a text of " + std::to_string(value.rows()) + " rows holds none");
  std::vector<mwSize> dims;
  // When the widest row differs from the stated columns, the shape is rebuilt from the texts: "ab"
  // and "abcd" with a stated width of 3 become 2 x 4, with two blanks after "ab".
  if (rows.empty() || width == value.cols()) {
    dims = host_dims(value.size);
  } else {
    dims = host_dims({rows.size(), width});
  }
  OwnedArray array = made(mxCreateCharArray(static_cast<mwSize>(dims.size()), dims.data()));
  if (rows.empty() || width == 0) return array;
  mxChar* chars = mxGetChars(array.get());
  const std::size_t count = rows.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Character c of row r lies at r + c * count, the host's column order; in two rows, the third
    // character of the first row is at 4.
    for (std::size_t c = 0; c < width; ++c) chars[r + c * count] = c < rows[r].size() ? rows[r][c] : mxChar(' ');
  }
  return array;
}

// Each text becomes a char array of its own, so unlike the rows made by make_text, the texts are
// not padded to a common width.
OwnedArray make_text_list(const HostValue& value) {
  if (value.texts.size() != value.count()) {
    fail_result("a list of " + std::to_string(value.count()) + " texts holds " + std::to_string(value.texts.size()));
  }
  const std::vector<mwSize> dims = host_dims(value.size);
  OwnedArray array = made(mxCreateCellArray(static_cast<mwSize>(dims.size()), dims.data()));
  for (std::size_t k = 0; k < value.texts.size(); ++k) {
    // mxSetCell hands the element over to the cell, so ownership must be released here or the
    // element would have two owners.
    mxSetCell(array.get(), static_cast<mwIndex>(k), make_host_array(HostValue::text_value(value.texts[k])).release());
  }
  return array;
}

OwnedArray make_record(const HostValue& value) {
  const std::size_t nfields = value.field_names.size();
  // Holds the layout of read_record: the value of field f in element e is at e * nfields + f, and
  // this count keeps that index in range for all elements and fields.
  if (value.fields.size() != value.count() * nfields) {
    fail_result("a struct of " + std::to_string(value.count()) + " elements and " + std::to_string(nfields) +
                " fields holds " + std::to_string(value.fields.size()) + " values");
  }
  // The host takes the number of fields as an int, so the cast below needs this limit.
  if (nfields > static_cast<std::size_t>(std::numeric_limits<int>::max())) fail_result("a struct of too many fields");
  std::vector<const char*> names;
  for (std::size_t f = 0; f < nfields; ++f) {
    const std::string& name = value.field_names[f];
    if (!HostValue::is_host_name(name)) fail_result("a struct field named '" + name + "'");
    // Compares each name with those before it. With a repeated name, the values could not be
    // matched one to one with the struct's fields.
    for (std::size_t g = 0; g < f; ++g) {
      if (value.field_names[g] == name) fail_result("a struct with the field '" + name + "' twice");
    }
    // These pointers lead into value.field_names, which must stay unchanged until the struct array
    // has been created.
    names.push_back(name.c_str());
  }
  const std::vector<mwSize> dims = host_dims(value.size);
  OwnedArray array = made(mxCreateStructArray(static_cast<mwSize>(dims.size()), dims.data(), static_cast<int>(nfields),
                                              names.empty() ? nullptr : names.data()));
  const std::size_t n = value.count();
  for (std::size_t e = 0; e < n; ++e) {
    for (std::size_t f = 0; f < nfields; ++f) {
      // The field is built completely before it is attached, and release() then passes it to the
      // struct. Nested structs come back through make_host_array, with no depth limit on this
      // side.
      OwnedArray field = make_host_array(value.fields[e * nfields + f]);
      mxSetFieldByNumber(array.get(), static_cast<mwIndex>(e), static_cast<int>(f), field.release());
    }
  }
  return array;
}

}  // namespace

// Starts at depth 0, from which read_record counts its nesting limit.
HostValue read_host_value(const mxArray* array) { return read_value(array, 0); }

// Goes by value.type alone and calls itself through lists and structs. Not every value read can be
// made again: type other fails below, and complex or sparse numbers fail in make_numbers, also
// when they sit inside a struct.
OwnedArray make_host_array(const HostValue& value) {
  switch (value.type) {
    case HostValue::Type::number: return make_numbers(value);
    case HostValue::Type::text: return make_text(value);
    case HostValue::Type::text_list: return make_text_list(value);
    case HostValue::Type::record: return make_record(value);
    case HostValue::Type::other: break;
  }
  fail_result("a value of class '" + value.class_name + "' has no array");
}

