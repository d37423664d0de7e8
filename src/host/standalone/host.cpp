// SPDX-License-Identifier: GPL-3.0-or-later
#include "host.h"

#include "host/interrupt.h"
#include "platform/utf16.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Malloc'd element storage of the classes other than double.
struct FreeBlock {
  // Blocks from calloc or malloc have to go back through std::free; the unique_ptr's default
  // delete would not match them, and cannot delete a void pointer at all.
  void operator()(void* block) const { std::free(block); }
};

// Raised by the mxArray constructor and lowered by its destructor, so it counts arrays held inside
// cells and structs too. live_arrays reads it.
std::atomic<std::size_t> arrays_alive{0};

}  // namespace

// One struct serves all classes, and class_id decides which storage is in use: values for double,
// data for the other numeric classes, logical and char, children for cells and structs. A function
// handle or an object has none of them. Code that reads an array must therefore look at class_id
// first. The make functions below set dims, count and storage together; changing one alone breaks
// the indexing.
struct mxArray_tag {
  mxClassID class_id = mxDOUBLE_CLASS;
  bool complex = false;  // only the real parts are kept
  bool sparse = false;   // kept as a full array
  std::vector<mwSize> dims{0, 0};
  std::size_t count = 0;  // elements: the product of dims
  host::Values values;    // double: the elements (real parts), column after column
  std::unique_ptr<void, FreeBlock> data;  // other numeric classes, logical, char
  // A cell: its elements. A struct: per element one value per field. Owned; null where unset.
  std::vector<mxArray*> children;
  // A field's position here is its number, and also its offset within an element's group of
  // children.
  std::vector<std::string> field_names;
  std::string object_class;  // mxUNKNOWN_CLASS: the object's class

  mxArray_tag() { arrays_alive.fetch_add(1); }
  // A copy would own the same children as the original, and both destructors would delete them.
  mxArray_tag(const mxArray_tag&) = delete;
  mxArray_tag& operator=(const mxArray_tag&) = delete;
  // Deleting the children frees a nested structure recursively; unset ones are null, which delete
  // ignores. An array must therefore sit in one parent slot at most, or it would be deleted twice.
  ~mxArray_tag() {
    for (mxArray* child : children) delete child;
    arrays_alive.fetch_sub(1);
  }
};

namespace {

// Throws a different type from mexErrMsgTxt's CallAborted, and host::call catches only
// CallAborted. A wrong access that the module does not catch itself thus leaves host::call as an
// exception and does not turn into result.error.
[[noreturn]] void misuse(const char* operation, const mxArray* array) {
  throw std::invalid_argument(std::string(operation) + ": not for an array of class " + mxGetClassName(array));
}

// Relies on the enumerators from mxDOUBLE_CLASS to mxUINT64_CLASS being contiguous, with no other
// class between them.
bool is_numeric_class(mxClassID id) { return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS; }

// For cells and structs this is the size of one child pointer, which lets make check the size of
// the pointer vector for overflow as well. Classes without element storage give 0.
std::size_t element_size(mxClassID id) {
  switch (id) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
      return 1;
    case mxLOGICAL_CLASS:
      return sizeof(mxLogical);
    case mxCHAR_CLASS:
      return sizeof(mxChar);
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
      return sizeof(mxArray*);
    default:
      return 0;
  }
}

// Dimensions as both hosts keep them: at least two, no trailing 1 after
// the second.
std::vector<mwSize> normal_dims(mwSize ndims, const mwSize* dims) {
  // For example {2, 3, 1, 1} becomes {2, 3}, {5} becomes {5, 1}, and {4, 1, 1} becomes {4, 1}
  // because the second dimension stays. The element count does not change, as only ones are added
  // or removed.
  std::vector<mwSize> result(dims, dims + ndims);
  while (result.size() < 2) result.push_back(1);
  while (result.size() > 2 && result.back() == 1) result.pop_back();
  return result;
}

// Multiplies the dimensions, checking before each step that the product still fits, and then that
// the size in bytes fits too. A product that wrapped round would give a small allocation for an
// array that claims to be huge.
std::size_t element_count(const std::vector<mwSize>& dims, std::size_t bytes_each) {
  std::size_t count = 1;
  for (mwSize d : dims) {
    // Dividing the limit by d tests the product without computing it. The d != 0 test comes first
    // to avoid dividing by zero; a zero dimension simply makes the count 0.
    if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d) throw std::bad_alloc();
    count *= d;
  }
  if (bytes_each != 0 && count > std::numeric_limits<std::size_t>::max() / bytes_each) throw std::bad_alloc();
  return count;
}

// A new array of this class and shape; numbers and characters zeroed
// unless left unset, cells and fields null.
host::Array make(mxClassID id, std::vector<mwSize> dims, bool zeroed = true) {
  // Held by a host::Array from the start, so that a std::bad_alloc from the steps below frees the
  // half-made array and keeps the live count right.
  host::Array array(new mxArray);
  array->class_id = id;
  array->dims = std::move(dims);
  array->count = element_count(array->dims, element_size(id));
  if (id == mxDOUBLE_CLASS) {
    if (zeroed) {
      array->values.assign(array->count, 0.0);
    } else {
      array->values.resize(array->count);
    }
  } else if (is_numeric_class(id) || id == mxLOGICAL_CLASS || id == mxCHAR_CLASS) {
    const std::size_t bytes = array->count * element_size(id);
    // An empty array keeps a null data pointer. malloc(0) may return null, which the check below
    // would take for lack of memory.
    if (bytes > 0) {
      array->data.reset(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
      if (!array->data) throw std::bad_alloc();
    }
  } else if (id == mxCELL_CLASS) {
    // Only cells get their children here. A struct's slots depend on its number of fields too, so
    // make_struct adds them.
    array->children.assign(array->count, nullptr);
  }
  return array;
}

host::Array make(mxClassID id, std::size_t rows, std::size_t cols, bool zeroed = true) {
  const mwSize dims[2] = {rows, cols};
  return make(id, normal_dims(2, dims), zeroed);
}

// Makes the array without children, registers the names in order, then allocates one slot per
// element and field. A repeated name throws, because a lookup by name would only ever find the
// first; the array made so far is freed on the way out.
host::Array make_struct(std::vector<mwSize> dims, int nfields, const char** names) {
  host::Array array = make(mxSTRUCT_CLASS, std::move(dims));
  for (int k = 0; k < nfields; ++k) {
    for (const std::string& name : array->field_names) {
      if (name == names[k]) throw std::invalid_argument(std::string("mxCreateStruct: field ") + names[k] + " twice");
    }
    array->field_names.push_back(names[k]);
  }
  // Going through element_count gives this product the same overflow check as the dimensions: 2
  // elements with 3 fields take 6 slots, and a struct without fields takes none.
  const std::size_t slots = element_count({array->count, array->field_names.size()}, sizeof(mxArray*));
  array->children.assign(slots, nullptr);
  return array;
}

// ---- Texts: UTF-8 outside, 16-bit code units inside.

std::vector<mxChar> utf16_of(const std::string& text) { return utf16::units_of<mxChar>(text); }

std::string utf8_of(const mxChar* units, std::size_t n) { return utf16::text_of(units, n); }

mxChar* chars_of(const mxArray* array) { return static_cast<mxChar*>(array->data.get()); }

// The conversion is exact for integers up to 2^53 in magnitude. Larger 64-bit ones may be rounded:
// 2^53 + 1 comes out as 2^53.
template <class T>
double typed_value(const void* data, std::size_t k) {
  return static_cast<double>(static_cast<const T*>(data)[k]);
}

// Element k of a numeric, logical or char array, as a double.
double element_value(const mxArray* array, std::size_t k) {
  // Null for a double array, whose elements are in values; that case below does not touch it. The
  // index is not checked here, so callers must keep k below count.
  const void* data = array->data.get();
  switch (array->class_id) {
    case mxDOUBLE_CLASS: return array->values[k];
    case mxSINGLE_CLASS: return typed_value<float>(data, k);
    case mxINT8_CLASS: return typed_value<int8_t>(data, k);
    case mxUINT8_CLASS: return typed_value<uint8_t>(data, k);
    case mxINT16_CLASS: return typed_value<int16_t>(data, k);
    case mxUINT16_CLASS: return typed_value<uint16_t>(data, k);
    case mxINT32_CLASS: return typed_value<int32_t>(data, k);
    case mxUINT32_CLASS: return typed_value<uint32_t>(data, k);
    case mxINT64_CLASS: return typed_value<int64_t>(data, k);
    case mxUINT64_CLASS: return typed_value<uint64_t>(data, k);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical*>(data)[k] ? 1.0 : 0.0;
    // The number of the UTF-16 code unit, so 'A' gives 65.
    case mxCHAR_CLASS: return static_cast<const mxChar*>(data)[k];
    default: misuse("element", array);
  }
}

// Integers as the hosts convert a double to one: rounded to nearest,
// saturated at the class's range, NaN to 0.
template <class T>
T saturated(double value) {
  // NaN is the one value unequal to itself. It has to go first, since the range comparisons below
  // are false for it and casting it to an integer is undefined.
  if (value != value) return 0;
  // Halves go away from zero: 2.5 gives floor(3.0) = 3, and -2.5 gives -floor(3.0) = -3. Without
  // the separate negative branch, floor(-2.5 + 0.5) would give -2.
  const double rounded = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
  // Both limits are compared as doubles before the cast, because casting a double outside T's
  // range is undefined. For int8_t, 300 gives 127 and -300 gives -128.
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The >= matters for the 64-bit classes: int64_t's maximum, 2^63 - 1, becomes 2^63 as a double,
  // which no longer fits. With > a value of exactly 2^63 would reach the cast.
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

template <class T>
void store_integer(void* data, std::size_t k, double value) {
  static_cast<T*>(data)[k] = saturated<T>(value);
}

// The counterpart of element_value for numeric and logical arrays; a char array ends in misuse. As
// there, k must be below count.
void set_element(mxArray* array, std::size_t k, double value) {
  void* data = array->data.get();
  switch (array->class_id) {
    case mxDOUBLE_CLASS: array->values[k] = value; break;
    case mxSINGLE_CLASS: static_cast<float*>(data)[k] = static_cast<float>(value); break;
    case mxINT8_CLASS: store_integer<int8_t>(data, k, value); break;
    case mxUINT8_CLASS: store_integer<uint8_t>(data, k, value); break;
    case mxINT16_CLASS: store_integer<int16_t>(data, k, value); break;
    case mxUINT16_CLASS: store_integer<uint16_t>(data, k, value); break;
    case mxINT32_CLASS: store_integer<int32_t>(data, k, value); break;
    case mxUINT32_CLASS: store_integer<uint32_t>(data, k, value); break;
    case mxINT64_CLASS: store_integer<int64_t>(data, k, value); break;
    case mxUINT64_CLASS: store_integer<uint64_t>(data, k, value); break;
    case mxLOGICAL_CLASS: static_cast<mxLogical*>(data)[k] = value != 0; break;
    default: misuse("set_element", array);
  }
}

}  // namespace

// ---- Shape.

std::size_t mxGetM(const mxArray* array) { return array->dims[0]; }
// Folds the dimensions after the first into one, so that rows times columns is still the element
// count: a 2 x 3 x 4 array has 12 columns.
std::size_t mxGetN(const mxArray* array) {
  std::size_t cols = 1;
  for (std::size_t k = 1; k < array->dims.size(); ++k) cols *= array->dims[k];
  return cols;
}
std::size_t mxGetNumberOfElements(const mxArray* array) { return array->count; }
mwSize mxGetNumberOfDimensions(const mxArray* array) { return array->dims.size(); }
const mwSize* mxGetDimensions(const mxArray* array) { return array->dims.data(); }
bool mxIsEmpty(const mxArray* array) { return array->count == 0; }
std::size_t mxGetElementSize(const mxArray* array) { return element_size(array->class_id); }

// ---- Class.

mxClassID mxGetClassID(const mxArray* array) { return array->class_id; }

// The pointer is to a literal, except for an object with a class name: that one points into the
// array and is good only while the array lives.
const char* mxGetClassName(const mxArray* array) {
  switch (array->class_id) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxVOID_CLASS: return "void";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    case mxUNKNOWN_CLASS: break;
  }
  // Reached by mxUNKNOWN_CLASS and by values outside the switch.
  return array->object_class.empty() ? "unknown" : array->object_class.c_str();
}

bool mxIsNumeric(const mxArray* array) { return is_numeric_class(array->class_id); }
bool mxIsDouble(const mxArray* array) { return array->class_id == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* array) { return array->class_id == mxSINGLE_CLASS; }
bool mxIsInt8(const mxArray* array) { return array->class_id == mxINT8_CLASS; }
bool mxIsUint8(const mxArray* array) { return array->class_id == mxUINT8_CLASS; }
bool mxIsInt16(const mxArray* array) { return array->class_id == mxINT16_CLASS; }
bool mxIsUint16(const mxArray* array) { return array->class_id == mxUINT16_CLASS; }
bool mxIsInt32(const mxArray* array) { return array->class_id == mxINT32_CLASS; }
bool mxIsUint32(const mxArray* array) { return array->class_id == mxUINT32_CLASS; }
bool mxIsInt64(const mxArray* array) { return array->class_id == mxINT64_CLASS; }
bool mxIsUint64(const mxArray* array) { return array->class_id == mxUINT64_CLASS; }
bool mxIsLogical(const mxArray* array) { return array->class_id == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* array) { return array->class_id == mxCHAR_CLASS; }
bool mxIsCell(const mxArray* array) { return array->class_id == mxCELL_CLASS; }
bool mxIsStruct(const mxArray* array) { return array->class_id == mxSTRUCT_CLASS; }
bool mxIsFunctionHandle(const mxArray* array) { return array->class_id == mxFUNCTION_CLASS; }
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }

// ---- Values.

double* mxGetPr(const mxArray* array) {
  if (array->class_id != mxDOUBLE_CLASS) misuse("mxGetPr", array);
  auto* writable = const_cast<mxArray*>(array);
  // An empty array gives a null pointer, so callers must look at the count before they read
  // through it.
  return writable->values.empty() ? nullptr : writable->values.data();
}

void* mxGetData(const mxArray* array) {
  if (array->class_id == mxDOUBLE_CLASS) return mxGetPr(array);
  // Cells, structs, function handles and objects have no plain element block, so a null returned
  // for them could be mistaken for an empty array. They throw instead.
  if (!is_numeric_class(array->class_id) && array->class_id != mxLOGICAL_CLASS && array->class_id != mxCHAR_CLASS) {
    misuse("mxGetData", array);
  }
  return array->data.get();
}

mxLogical* mxGetLogicals(const mxArray* array) {
  if (array->class_id != mxLOGICAL_CLASS) misuse("mxGetLogicals", array);
  return static_cast<mxLogical*>(array->data.get());
}

// Null means either that the array is not char or that it is an empty char array; the class tells
// them apart.
mxChar* mxGetChars(const mxArray* array) { return array->class_id == mxCHAR_CLASS ? chars_of(array) : nullptr; }

double mxGetScalar(const mxArray* array) {
  if (array->class_id == mxCELL_CLASS || array->class_id == mxSTRUCT_CLASS || array->class_id == mxFUNCTION_CLASS ||
      array->class_id == mxUNKNOWN_CLASS) {
    misuse("mxGetScalar", array);
  }
  // An empty array has no element 0 to read, so it gives 0.
  return array->count == 0 ? 0.0 : element_value(array, 0);
}

// Writes the text as UTF-8 with a closing NUL and returns 0 if all of it fitted, 1 if it was cut
// or the array is not char. The size is in bytes and includes the NUL, so a text with accents
// needs more than its element count plus one.
int mxGetString(const mxArray* array, char* buffer, mwSize size) {
  // There is no room even for the NUL, and size - 1 below would wrap round to a huge number.
  if (size == 0) return 1;
  if (array->class_id != mxCHAR_CLASS) {
    buffer[0] = '\0';
    return 1;
  }
  const std::string text = utf8_of(chars_of(array), array->count);
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  // Never half a character.
  while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // text[n] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut lies
  // inside a character and moves back. With the two bytes of "é" and size 2, n starts at 1,
  // text[1] is 0xA9, and n drops to 0: the buffer gets an empty string and the result is 1.
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n == text.size() ? 0 : 1;
}

// ---- Making arrays.

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity) {
  host::Array array = make(mxDOUBLE_CLASS, rows, cols);
  array->complex = complexity == mxCOMPLEX;
  // From release on, the caller owns the array and must destroy it, store it in a cell or struct,
  // or return it in a result slot.
  return array.release();
}

mxArray* mxCreateDoubleScalar(double value) {
  host::Array array = make(mxDOUBLE_CLASS, 1, 1);
  array->values[0] = value;
  return array.release();
}

mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID class_id, mxComplexity complexity) {
  const mwSize dims[2] = {rows, cols};
  return mxCreateNumericArray(2, dims, class_id, complexity);
}

mxArray* mxCreateNumericArray(mwSize ndims, const mwSize* dims, mxClassID class_id, mxComplexity complexity) {
  if (!is_numeric_class(class_id)) throw std::invalid_argument("mxCreateNumericArray: not a numeric class");
  host::Array array = make(class_id, normal_dims(ndims, dims));
  array->complex = complexity == mxCOMPLEX;
  return array.release();
}

// The element values are unspecified until the caller writes them, so each one has to be written
// before it is read.
mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize cols, mxClassID class_id, mxComplexity complexity) {
  if (!is_numeric_class(class_id)) throw std::invalid_argument("mxCreateUninitNumericMatrix: not a numeric class");
  host::Array array = make(class_id, rows, cols, false);
  array->complex = complexity == mxCOMPLEX;
  return array.release();
}

mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize cols) { return make(mxLOGICAL_CLASS, rows, cols).release(); }

mxArray* mxCreateLogicalArray(mwSize ndims, const mwSize* dims) {
  return make(mxLOGICAL_CLASS, normal_dims(ndims, dims)).release();
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
  host::Array array = make(mxLOGICAL_CLASS, 1, 1);
  mxGetLogicals(array.get())[0] = value;
  return array.release();
}

mxArray* mxCreateString(const char* text) { return host::text(text).release(); }

mxArray* mxCreateCharMatrixFromStrings(mwSize rows, const char** texts) {
  // Two passes are needed, as the width is that of the longest row, counted in UTF-16 units rather
  // than bytes, and is known only once each text has been converted.
  std::vector<std::vector<mxChar>> units(rows);
  std::size_t width = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    units[r] = utf16_of(texts[r]);
    if (units[r].size() > width) width = units[r].size();
  }
  host::Array array = make(mxCHAR_CLASS, rows, width);
  mxChar* chars = chars_of(array.get());
  for (std::size_t r = 0; r < rows; ++r) {
    // Column after column, so row r's unit c goes to r + c * rows. "ab" over "c" is stored as a,
    // c, b, blank.
    for (std::size_t c = 0; c < width; ++c) chars[r + c * rows] = c < units[r].size() ? units[r][c] : u' ';
  }
  return array.release();
}

mxArray* mxCreateCharArray(mwSize ndims, const mwSize* dims) {
  return make(mxCHAR_CLASS, normal_dims(ndims, dims)).release();
}

mxArray* mxCreateCellMatrix(mwSize rows, mwSize cols) { return make(mxCELL_CLASS, rows, cols).release(); }

mxArray* mxCreateCellArray(mwSize ndims, const mwSize* dims) {
  return make(mxCELL_CLASS, normal_dims(ndims, dims)).release();
}

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int nfields, const char** names) {
  const mwSize dims[2] = {rows, cols};
  return make_struct(normal_dims(2, dims), nfields, names).release();
}

mxArray* mxCreateStructArray(mwSize ndims, const mwSize* dims, int nfields, const char** names) {
  return make_struct(normal_dims(ndims, dims), nfields, names).release();
}

// Frees the children too, so an array already stored in a cell or struct must not be destroyed on
// its own. Null is accepted.
void mxDestroyArray(mxArray* array) { delete array; }

// ---- Cells.

mxArray* mxGetCell(const mxArray* array, mwIndex index) {
  if (array->class_id != mxCELL_CLASS) misuse("mxGetCell", array);
  return index < array->count ? array->children[index] : nullptr;
}

void mxSetCell(mxArray* array, mwIndex index, mxArray* value) {
  if (array->class_id != mxCELL_CLASS) misuse("mxSetCell", array);
  if (index >= array->count) throw std::invalid_argument("mxSetCell: index past the end");
  // The cell now owns value. To replace an element without losing it, fetch the old one with
  // mxGetCell and destroy it first.
  array->children[index] = value;  // like the real hosts, the old value is not freed
}

// ---- Structs.

int mxGetNumberOfFields(const mxArray* array) {
  // Giving 0 for other classes lets the name and number lookups below work on them without a class
  // check: they find no field.
  return array->class_id == mxSTRUCT_CLASS ? static_cast<int>(array->field_names.size()) : 0;
}

// The pointer is into the array's own name list and lasts as long as the array.
const char* mxGetFieldNameByNumber(const mxArray* array, int number) {
  if (number < 0 || number >= mxGetNumberOfFields(array)) return nullptr;
  return array->field_names[static_cast<std::size_t>(number)].c_str();
}

int mxGetFieldNumber(const mxArray* array, const char* name) {
  for (int k = 0; k < mxGetNumberOfFields(array); ++k) {
    if (array->field_names[static_cast<std::size_t>(k)] == name) return k;
  }
  // field_slot rejects negative numbers, so mxGetField can pass this on and gets null for an
  // unknown name.
  return -1;
}

namespace {

// The one place that maps an element and a field number to a child; reading and writing by number
// both go through it. Null means there is no such slot, which differs from a slot that holds null
// because it is unset.
mxArray** field_slot(const mxArray* array, mwIndex index, int number) {
  if (array->class_id != mxSTRUCT_CLASS || index >= array->count || number < 0 ||
      number >= mxGetNumberOfFields(array)) {
    return nullptr;
  }
  // An element's fields lie side by side: with 3 fields, field 2 of element 1 is slot 1 * 3 + 2 =
  // 5. struct_array fills the children in this same order.
  const std::size_t slot = index * array->field_names.size() + static_cast<std::size_t>(number);
  return const_cast<mxArray**>(&array->children[slot]);
}

}  // namespace

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name) {
  return mxGetFieldByNumber(array, index, mxGetFieldNumber(array, name));
}

mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int number) {
  mxArray** slot = field_slot(array, index, number);
  return slot == nullptr ? nullptr : *slot;
}

void mxSetField(mxArray* array, mwIndex index, const char* name, mxArray* value) {
  // Checked here so that the error can give the field's name; a bad index is left to
  // mxSetFieldByNumber.
  if (mxGetFieldNumber(array, name) < 0) throw std::invalid_argument(std::string("mxSetField: no field ") + name);
  mxSetFieldByNumber(array, index, mxGetFieldNumber(array, name), value);
}

void mxSetFieldByNumber(mxArray* array, mwIndex index, int number, mxArray* value) {
  mxArray** slot = field_slot(array, index, number);
  if (slot == nullptr) throw std::invalid_argument("mxSetFieldByNumber: no such field or element");
  *slot = value;  // like the real hosts, the old value is not freed
}

// Evaluates nothing and reports success.
int mexEvalString(const char*) { return 0; }

namespace {

// What mexErrMsgTxt throws to get back to host::call.
struct CallAborted {
  // Copies of the texts, because the module's own strings may be gone once the stack has unwound
  // to host::call.
  std::string message;
  std::string identifier;
};

// Lock-free, so that a signal handler may set it.
std::atomic<int> interrupt_requested{0};

// Shared by mexPrintf and host::call, which clears it at the start and end of a call. There is a
// single one without a lock, so calls must not overlap.
struct Console {
  std::string text;
  bool echo = false;
};

Console& console() {
  static Console instance;
  return instance;
}

// A printf format and its arguments, as text of any length.
std::string formatted(const char* format, va_list args) {
  va_list copy;
  // vsnprintf uses up the argument list it is given. The measuring pass takes the copy, which
  // leaves args intact for the pass that writes.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length is a formatting error, and is treated like an empty text.
  if (length <= 0) return std::string();
  // One more than the length, for the NUL that vsnprintf writes; the string returned leaves it
  // out.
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

// The message is taken as it stands, so a percent sign in it is not a format.
void mexErrMsgTxt(const char* message) { throw CallAborted{message, ""}; }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = formatted(format, args);
  // Must come before the throw, which would otherwise leave the function with the list still open.
  va_end(args);
  throw CallAborted{message, identifier};
}

// Only reads the flag, so it goes on answering true until host::call resets it.
bool host_interrupt_pending() { return interrupt_requested.load() != 0; }

// Does nothing but a lock-free store, as little else is allowed in a signal handler. The module
// notices when it next polls host_interrupt_pending.
extern "C" void zelkor_standalone_on_sigint(int) { interrupt_requested.store(1); }

namespace host {

Array matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  if (values.size() != rows * cols) throw std::invalid_argument("host::matrix: wrong number of values");
  Array array = make(mxDOUBLE_CLASS, rows, cols);
  array->values.assign(values.begin(), values.end());
  return array;
}

Array row(const std::vector<double>& values) { return matrix(1, values.size(), values); }
Array scalar(double value) { return matrix(1, 1, {value}); }

// Every byte, a NUL too, as mxCreateString would take them.
Array text(const std::string& value) {
  // The width counts UTF-16 units, not bytes: "é" is two bytes but makes a 1 x 1 array, while a
  // character beyond U+FFFF takes two columns.
  const std::vector<mxChar> units = utf16_of(value);
  Array array = make(mxCHAR_CLASS, units.empty() ? 0 : 1, units.size());
  if (!units.empty()) std::memcpy(chars_of(array.get()), units.data(), units.size() * sizeof(mxChar));
  return array;
}

Array complex_matrix(std::size_t rows, std::size_t cols) {
  Array array = make(mxDOUBLE_CLASS, rows, cols);
  array->complex = true;
  return array;
}

Array sparse_matrix(std::size_t rows, std::size_t cols) {
  Array array = make(mxDOUBLE_CLASS, rows, cols);
  array->sparse = true;
  return array;
}

Array int32_matrix(std::size_t rows, std::size_t cols) { return make(mxINT32_CLASS, rows, cols); }

Array structure(std::vector<std::pair<std::string, Array>> fields) {
  std::vector<const char*> names;
  // These pointers are into the strings held by fields, which must stay unchanged until the struct
  // has copied the names.
  for (const auto& field : fields) names.push_back(field.first.c_str());
  Array array(mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
  // Ownership passes from fields to the struct here. A repeated name has already thrown by now,
  // while the values still belonged to fields.
  for (auto& field : fields) mxSetField(array.get(), 0, field.first.c_str(), field.second.release());
  return array;
}

Array numeric(mxClassID class_id, const std::vector<std::size_t>& dims, const std::vector<double>& values) {
  if (!is_numeric_class(class_id) && class_id != mxLOGICAL_CLASS) {
    throw std::invalid_argument("host::numeric: not a numeric or logical class");
  }
  Array array = make(class_id, normal_dims(dims.size(), dims.data()));
  // Checked before the loop because set_element does not check its index.
  if (values.size() != array->count) throw std::invalid_argument("host::numeric: wrong number of values");
  for (std::size_t k = 0; k < values.size(); ++k) set_element(array.get(), k, values[k]);
  return array;
}

Array logical(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  return numeric(mxLOGICAL_CLASS, {rows, cols}, values);
}

Array char_rows(const std::vector<std::string>& rows) {
  std::vector<const char*> texts;
  // Read as C strings from here on, so a row ends at its first NUL, unlike in text.
  for (const std::string& text : rows) texts.push_back(text.c_str());
  return Array(mxCreateCharMatrixFromStrings(rows.size(), texts.data()));
}

Array cell(std::size_t rows, std::size_t cols, std::vector<Array> elements) {
  Array array(mxCreateCellMatrix(rows, cols));
  if (elements.size() != array->count) throw std::invalid_argument("host::cell: wrong number of elements");
  // Each index is known to be valid after the size check, so mxSetCell cannot throw and drop an
  // element just released. A null element releases as null and leaves its cell unset.
  for (std::size_t k = 0; k < elements.size(); ++k) mxSetCell(array.get(), k, elements[k].release());
  return array;
}

Array text_cell(std::size_t rows, std::size_t cols, const std::vector<std::string>& texts) {
  std::vector<Array> elements;
  for (const std::string& value : texts) elements.push_back(text(value));
  return cell(rows, cols, std::move(elements));
}

Array struct_array(std::size_t rows, std::size_t cols, const std::vector<std::string>& names,
                   std::vector<Array> fields) {
  std::vector<const char*> keys;
  for (const std::string& name : names) keys.push_back(name.c_str());
  Array array(mxCreateStructMatrix(rows, cols, static_cast<int>(keys.size()), keys.data()));
  // The struct already has rows * cols * names.size() slots, so this compares the whole layout at
  // once: 2 elements with 3 names need 6 fields, of which fields[4] is element 1's field 1.
  if (fields.size() != array->children.size()) throw std::invalid_argument("host::struct_array: wrong number of fields");
  for (std::size_t k = 0; k < fields.size(); ++k) array->children[k] = fields[k].release();
  return array;
}

Array function_handle() { return make(mxFUNCTION_CLASS, 1, 1); }

Array object(const std::string& class_name) {
  Array array = make(mxUNKNOWN_CLASS, 1, 1);
  array->object_class = class_name;
  return array;
}

namespace {

// For chars, cells, structs and the rest, rows and cols are filled in but values stays empty, so
// values.size() need not equal rows * cols.
Matrix numbers_of(const mxArray* array) {
  Matrix matrix{mxGetM(array), mxGetN(array), {}};
  if (array->class_id == mxDOUBLE_CLASS) {
    matrix.values.assign(array->values.begin(), array->values.end());
  } else if (is_numeric_class(array->class_id) || array->class_id == mxLOGICAL_CLASS) {
    matrix.values.resize(array->count);
    for (std::size_t k = 0; k < array->count; ++k) matrix.values[k] = element_value(array, k);
  }
  return matrix;
}

}  // namespace

CallResult call(int nlhs, const std::vector<const mxArray*>& inputs, bool echo) {
  return call(mexFunction, nlhs, inputs, echo);
}

CallResult call(Entry entry, int nlhs, const std::vector<const mxArray*>& inputs, bool echo) {
  CallResult result;
  console().text.clear();
  console().echo = echo;
  // With nlhs 0 a module may still set plhs[0], as MATLAB and Octave allow for a value shown as
  // ans, so one slot is there in any case.
  const std::size_t slots = nlhs > 0 ? static_cast<std::size_t>(nlhs) : 1;
  std::vector<mxArray*> plhs(slots, nullptr);
  // A copy of the pointers, so the module may reorder its argument list without disturbing the
  // caller's. The arrays themselves are shared and remain the caller's.
  std::vector<const mxArray*> prhs(inputs);
  // Drops a request left from before the call, so interrupt() counts only once the call has begun.
  // It comes before the handler is installed, so that a Ctrl-C caught by the new handler is not
  // wiped out.
  interrupt_requested.store(0);
  const auto previous_handler = std::signal(SIGINT, zelkor_standalone_on_sigint);
  try {
    entry(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.empty() ? nullptr : prhs.data());
  } catch (const CallAborted& aborted) {
    result.failed = true;
    result.error = aborted.message;
    result.identifier = aborted.identifier;
  }
  // SIG_ERR means the handler could not be installed, so there is nothing to put back.
  if (previous_handler != SIG_ERR) std::signal(SIGINT, previous_handler);
  interrupt_requested.store(0);
  // Every slot is owned from here on, so none is lost if taking the
  // numbers runs out of memory.
  std::vector<Array> filled;
  for (mxArray*& out : plhs) {
    // Slots filled before an error are taken over as well, and freed when filled goes out of
    // scope. Since the slots are deleted in the end, a module must put arrays of its own there,
    // not one of its inputs.
    filled.emplace_back(out);
    out = nullptr;
  }
  for (Array& out : filled) {
    // Results end at the first empty slot: with slots 0 and 2 of 3 filled, only slot 0 is returned
    // and slot 2 is freed. After an error none is returned.
    if (out == nullptr || result.failed) break;
    // Taken before the array is moved away, which leaves out null. Entry k of outputs and of
    // arrays then describe the same slot.
    result.outputs.push_back(numbers_of(out.get()));
    result.arrays.push_back(std::move(out));
  }
  result.console = console().text;
  console().text.clear();
  console().echo = false;
  return result;
}

void interrupt() { interrupt_requested.store(1); }

// A cell with two filled elements counts as 3, itself and its children; unset elements do not
// count. Arrays still held in a CallResult are included, so let it go before comparing counts.
std::size_t live_arrays() { return arrays_alive.load(); }

}  // namespace host
