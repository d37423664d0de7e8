// SPDX-License-Identifier: GPL-3.0-or-later
#include "python/python_values.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace py = pybind11;

namespace {

// Dicts inside dicts are read this deep, as the MEX front end reads
// structs; a model needs one level, and a dict that holds itself ends.
constexpr int kDeepestRecord = 8;

// Raised where a result from the core breaks its own counts or has no Python form, so the failure
// is marked internal instead of being blamed on the caller's arguments.
[[noreturn]] void fail_result(const std::string& message) {
  throw Failure("a result cannot be made: " + message, FailureKind::internal);
}

// The bare type name, without its module: a collections.OrderedDict gives "OrderedDict".
std::string type_name(py::handle value) { return py::type::handle_of(value).attr("__name__").cast<std::string>(); }

// The readers below return this for a value they do not take, instead of throwing, so a nested one
// can sit in a field without stopping the rest of the read. It carries a class name and a 1 x 1
// size, no numbers or texts.
HostValue other_value(const std::string& class_name) {
  HostValue value;
  value.type = HostValue::Type::other;
  value.class_name = class_name;
  value.size = {1, 1};
  return value;
}

// text must be a str. The UTF-8 buffer belongs to the Python object, so it is copied before the
// object can go, and the explicit length keeps text after an embedded NUL.
std::string utf8_of(py::handle text) {
  Py_ssize_t length = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
  if (bytes == nullptr) throw py::error_already_set();  // a lone surrogate: UnicodeEncodeError
  return std::string(bytes, static_cast<std::size_t>(length));
}

// Malformed UTF-8 becomes U+FFFD through "replace" and does not raise, so a message or label with
// odd bytes still reaches Python. The decoder returns a new reference, which reinterpret_steal
// takes over without another increment.
py::str str_of(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// ---- Arrays in.

// The host's size of a numpy shape: a scalar is 1 x 1, a vector of n an
// n x 1 column, and trailing singleton dimensions past the second go, as
// the hosts drop them.
std::vector<std::size_t> host_size(const py::array& array) {
  // For example (5,) becomes 5 x 1, (2, 3, 1) becomes 2 x 3, and (2, 1, 3) stays as it is because
  // its 1 is not trailing.
  std::vector<std::size_t> size;
  for (py::ssize_t k = 0; k < array.ndim(); ++k) size.push_back(static_cast<std::size_t>(array.shape(k)));
  while (size.size() < 2) size.push_back(1);
  while (size.size() > 2 && size.back() == 1) size.pop_back();
  return size;
}

// Visits every element's byte offset, the first dimension fastest: the
// order of the host's matrices, whatever the array's own layout.
template <class Visit>
void visit_column_major(const py::array& array, Visit visit) {
  const auto ndim = static_cast<std::size_t>(array.ndim());
  // Strides are signed byte steps: a reversed view has negative ones and a broadcast array zeros,
  // so offset may fall below the data pointer.
  std::vector<py::ssize_t> shape(ndim), strides(ndim), index(ndim, 0);
  // The product over no dimensions is 1, so a 0-d array is visited once at offset 0; a dimension
  // of length 0 makes the count 0 and nothing is visited.
  std::size_t count = 1;
  for (std::size_t k = 0; k < ndim; ++k) {
    shape[k] = array.shape(static_cast<py::ssize_t>(k));
    strides[k] = array.strides(static_cast<py::ssize_t>(k));
    count *= static_cast<std::size_t>(shape[k]);
  }
  py::ssize_t offset = 0;
  for (std::size_t e = 0; e < count; ++e) {
    visit(offset);
    // Steps like an odometer: a dimension that reaches its end is rewound and the next one
    // advances. A C-ordered 2 x 3 array of doubles has strides 24 and 8, which gives the offsets
    // 0, 24, 8, 32, 16, 40.
    for (std::size_t k = 0; k < ndim; ++k) {
      offset += strides[k];
      if (++index[k] < shape[k]) break;
      offset -= strides[k] * shape[k];
      index[k] = 0;
    }
  }
}

// T must have the size and kind of the array's elements, in native byte order, since the bytes are
// copied raw; value_of_array sees to both. 64-bit integers beyond 2^53 are rounded to a nearby
// double.
template <class T>
void copy_numbers(const py::array& array, std::vector<double>& numbers) {
  const char* data = static_cast<const char*>(array.data());
  numbers.reserve(static_cast<std::size_t>(array.size()));
  visit_column_major(array, [&](py::ssize_t offset) {
    T element;
    std::memcpy(&element, data + offset, sizeof element);  // any alignment
    numbers.push_back(static_cast<double>(element));
  });
}

// The sign picks the host's class name and the C++ type together, so the two cannot disagree.
template <class Signed, class Unsigned>
void copy_integers(const py::array& array, bool is_signed, HostValue& value, const char* signed_name,
                   const char* unsigned_name) {
  value.class_name = is_signed ? signed_name : unsigned_name;
  if (is_signed) {
    copy_numbers<Signed>(array, value.numbers);
  } else {
    copy_numbers<Unsigned>(array, value.numbers);
  }
}

// Handles both fixed-width text arrays and object arrays. Elements of the former come out as
// numpy.str_, a subclass of str, so one check covers both; a single element that is not a str
// turns the whole array into "other".
HostValue text_list_of_array(const py::array& array) {
  std::vector<std::string> texts;
  // Every element as an object, the first dimension fastest.
  const py::object elements = array.attr("ravel")("F");
  for (const py::handle element : elements) {
    if (!PyUnicode_Check(element.ptr())) return other_value("ndarray");
    texts.push_back(utf8_of(element));
  }
  HostValue value;
  value.type = HostValue::Type::text_list;
  value.class_name = "cell";
  value.size = host_size(array);
  value.texts = std::move(texts);
  return value;
}

// Takes the array by value because it may be replaced by a converted copy before its elements are
// read. The dtype's kind chooses the reader, its item size the class.
HostValue value_of_array(py::array array) {
  const char kind = array.dtype().kind();
  if (kind == 'U' || kind == 'O') return text_list_of_array(array);
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'c') return other_value("ndarray");
  // copy_numbers reads raw bytes, so an array in the other byte order must be swapped first or its
  // numbers would come out wrong.
  if (!array.dtype().attr("isnative").cast<bool>()) {
    array = array.attr("astype")(array.dtype().attr("newbyteorder")("="));
  }
  // Taken before a half-precision array is widened, so it is stale for those; the 'f' case below
  // asks the dtype again.
  const auto itemsize = array.dtype().itemsize();
  if (kind == 'f' && itemsize == 2) array = array.attr("astype")("float32");  // half: exact in single

  HostValue value;
  value.type = HostValue::Type::number;
  value.size = host_size(array);
  if (kind == 'c') {
    // As the MEX front end reads a complex array: its flag, no values.
    value.complex = true;
    // A complex item counts both of its parts: 8 bytes are two 4-byte floats, hence single.
    value.class_name = itemsize == 8 ? "single" : "double";
    return value;
  }
  const bool is_signed = kind == 'i';
  switch (kind) {
    case 'b':
      value.class_name = "logical";
      copy_numbers<uint8_t>(array, value.numbers);  // numpy's bool is one byte
      // A view of other bytes as bool can hold values besides 0 and 1; this brings them to exactly
      // 0 or 1.
      for (double& number : value.numbers) number = number != 0 ? 1.0 : 0.0;
      break;
    case 'f':
      if (array.dtype().itemsize() == 4) {
        value.class_name = "single";
        copy_numbers<float>(array, value.numbers);
      } else if (array.dtype().itemsize() == 8) {
        value.class_name = "double";
        copy_numbers<double>(array, value.numbers);
      } else {
        return other_value("longdouble");  // no host has it
      }
      break;
    default:
      switch (itemsize) {
        case 1: copy_integers<int8_t, uint8_t>(array, is_signed, value, "int8", "uint8"); break;
        case 2: copy_integers<int16_t, uint16_t>(array, is_signed, value, "int16", "uint16"); break;
        case 4: copy_integers<int32_t, uint32_t>(array, is_signed, value, "int32", "uint32"); break;
        case 8: copy_integers<int64_t, uint64_t>(array, is_signed, value, "int64", "uint64"); break;
        default: return other_value("ndarray");
      }
      break;
  }
  return value;
}

// ---- Other values in.

HostValue read_value(py::handle object, int depth);

// A dict with keys of str only; null fields otherwise.
bool read_fields(py::handle dict, int depth, std::vector<std::string>& names, std::vector<HostValue>& fields) {
  // Names and fields are appended in the dict's insertion order. On false both may be partly
  // filled, so the callers drop them.
  for (const auto item : py::reinterpret_borrow<py::dict>(dict)) {
    if (!PyUnicode_Check(item.first.ptr())) return false;
    names.push_back(utf8_of(item.first));
    fields.push_back(read_value(item.second, depth + 1));
  }
  return true;
}

HostValue record_of_dict(py::handle dict, int depth) {
  // Tested before the dict is opened, which is what ends the recursion. A dict that holds itself
  // yields records at depths 0 to 7 and an "other" at depth 8.
  if (depth >= kDeepestRecord) return other_value("dict");
  std::vector<std::string> names;
  std::vector<HostValue> fields;
  if (!read_fields(dict, depth, names, fields)) return other_value("dict");
  HostValue value = HostValue::record_column(names, std::move(fields));
  // Set outright, so a dict with no keys is still one element although it has no fields to count.
  value.size = {1, 1};
  return value;
}

// A list of dicts with the same keys: an n x 1 struct, the fields in the
// first dict's order.
HostValue record_of_dicts(const py::sequence& items, int depth, const std::string& class_name) {
  // items must hold at least one element and only dicts; value_of_sequence ensures this by
  // treating an empty list as texts.
  if (depth >= kDeepestRecord) return other_value(class_name);
  const py::dict first = py::reinterpret_borrow<py::dict>(items[0]);
  std::vector<std::string> names;
  std::vector<HostValue> fields;
  if (!read_fields(first, depth, names, fields)) return other_value(class_name);
  const py::list keys = first.attr("keys")();
  const std::size_t n = static_cast<std::size_t>(py::len(items));
  for (std::size_t e = 1; e < n; ++e) {
    const py::dict dict = py::reinterpret_borrow<py::dict>(items[e]);
    // Equal lengths, together with finding each key of the first dict below, prove that the key
    // sets are the same, whatever the order of the keys in this dict.
    if (py::len(dict) != py::len(keys)) return other_value(class_name);
    for (const py::handle key : keys) {
      // This lookup tells a missing key from an error raised while comparing keys: the first makes
      // the list "other", the second passes on to the caller.
      PyObject* field = PyDict_GetItemWithError(dict.ptr(), key.ptr());  // borrowed
      if (field == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return other_value(class_name);
      }
      // Fields are stored dict after dict, in the first dict's key order, the same layout dict_of
      // reads on the way out.
      fields.push_back(read_value(field, depth + 1));
    }
  }
  HostValue value = HostValue::record_column(names, std::move(fields));
  value.size = {n, 1};
  return value;
}

// Looks at the items before choosing a form: all str, all dicts, or else whatever numpy makes of
// them.
HostValue value_of_sequence(py::handle object, int depth) {
  const std::string class_name = type_name(object);
  const py::sequence items = py::reinterpret_borrow<py::sequence>(object);
  const std::size_t n = static_cast<std::size_t>(py::len(items));
  // Both flags stay true for an empty sequence, so the order of the two tests below decides that
  // it is a list of texts.
  bool texts = true;
  bool dicts = true;
  for (const py::handle item : items) {
    texts = texts && PyUnicode_Check(item.ptr());
    dicts = dicts && PyDict_Check(item.ptr());
  }
  if (texts) {
    // [] too, as the hosts' {} is an empty list of texts.
    std::vector<std::string> values;
    for (const py::handle item : items) values.push_back(utf8_of(item));
    // n texts make an n x 1 list, while an empty one is 0 x 0.
    return HostValue::text_cells(n, n == 0 ? 0 : 1, std::move(values));
  }
  if (dicts) return record_of_dicts(items, depth, class_name);

  // Numbers, nested or not, as numpy reads them: bools are logical, the
  // others double, as the hosts read [1 2 3].
  const py::module_ numpy = py::module_::import("numpy");
  py::array array;
  try {
    array = numpy.attr("asarray")(object);
  } catch (const py::error_already_set&) {
    return other_value(class_name);  // ragged, or holding what numpy cannot read
  }
  const char kind = array.dtype().kind();
  if (kind == 'i' || kind == 'u' || kind == 'f') {
    // Without this [1, 2, 3] would arrive as an integer class. Conversion goes by numpy's common
    // kind, so [True, 2], which numpy makes integers, also becomes double, while [True, False]
    // stays logical.
    array = numpy.attr("asarray")(array, "float64");
  } else if (kind != 'b' && kind != 'c') {
    return other_value(class_name);
  }
  return value_of_array(array);
}

// The order of the tests matters. bool is a subclass of int and must come first; numpy.str_ is a
// str and is read as text; numpy.float64 is a float, yet goes with the other numpy scalars.
HostValue read_value(py::handle object, int depth) {
  PyObject* raw = object.ptr();
  if (raw == Py_None) return other_value("NoneType");
  if (PyUnicode_Check(raw)) return HostValue::text_value(utf8_of(object));
  if (PyBool_Check(raw)) return HostValue::flag(raw == Py_True);
  if (py::isinstance<py::array>(object)) return value_of_array(py::reinterpret_borrow<py::array>(object));
  const py::module_ numpy = py::module_::import("numpy");
  if (py::isinstance(object, numpy.attr("generic"))) {
    // A numpy scalar becomes a 0-d array and so keeps its class: numpy.int8(5) is a 1 x 1 int8,
    // where a Python 5 is a double.
    return value_of_array(numpy.attr("asarray")(object));
  }
  if (PyLong_Check(raw)) {
    double number = PyLong_AsDouble(raw);
    // -1.0 is both a proper value and the error mark, so the pending exception decides. It has to
    // be cleared before more Python calls are made.
    if (number == -1.0 && PyErr_Occurred()) {
      // Past the largest double: an infinity, as the hosts read 1e400.
      PyErr_Clear();
      const int negative = PyObject_RichCompareBool(raw, py::int_(0).ptr(), Py_LT);
      if (negative < 0) throw py::error_already_set();
      number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return HostValue::scalar(number);
  }
  if (PyFloat_Check(raw)) return HostValue::scalar(PyFloat_AsDouble(raw));
  if (PyComplex_Check(raw)) {
    // A complex scalar carries the flag and no values, just as value_of_array leaves a complex
    // array.
    HostValue value = HostValue::matrix(1, 1, {});
    value.complex = true;
    return value;
  }
  if (PyDict_Check(raw)) return record_of_dict(object, depth);
  if (PyList_Check(raw) || PyTuple_Check(raw)) return value_of_sequence(object, depth);
  return other_value(type_name(object));
}

// ---- Results out.

py::object array_of_numbers(const HostValue& value) {
  if (value.complex || value.sparse) fail_result("a complex or sparse value");
  // The offsets below are counted from numbers and the array is sized from value.size, so a
  // mismatch would write outside the array or leave elements unset.
  if (value.numbers.size() != value.count()) {
    fail_result("a value of " + std::to_string(value.count()) + " elements holds " +
                std::to_string(value.numbers.size()) + " numbers");
  }
  std::vector<py::ssize_t> shape;
  for (const std::size_t d : value.size) shape.push_back(static_cast<py::ssize_t>(d));
  // The host's numbers are column after column, numpy's C order row
  // after row: each number goes to its C offset.
  const std::size_t ndim = shape.size();
  std::vector<std::size_t> stride(ndim, 1), index(ndim, 0);
  // Strides in elements, built from the last dimension back. A 2 x 3 value has strides 3 and 1, so
  // its numbers go to offsets 0, 3, 1, 4, 2, 5.
  for (std::size_t k = ndim; k-- > 1;) stride[k - 1] = stride[k] * value.size[k];
  std::vector<std::size_t> offsets;
  offsets.reserve(value.numbers.size());
  std::size_t offset = 0;
  for (std::size_t e = 0; e < value.numbers.size(); ++e) {
    offsets.push_back(offset);
    for (std::size_t k = 0; k < ndim; ++k) {
      offset += stride[k];
      if (++index[k] < value.size[k]) break;
      offset -= stride[k] * value.size[k];
      index[k] = 0;
    }
  }
  if (value.is_logical()) {
    py::array_t<bool> array(shape);
    bool* out = array.mutable_data();
    for (std::size_t e = 0; e < offsets.size(); ++e) out[offsets[e]] = value.numbers[e] != 0;
    return std::move(array);
  }
  // The integer and single classes also leave as float64; only logical values keep a type of their
  // own.
  py::array_t<double> array(shape);
  double* out = array.mutable_data();
  for (std::size_t e = 0; e < offsets.size(); ++e) out[offsets[e]] = value.numbers[e];
  return std::move(array);
}

py::list list_of_texts(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& text : texts) list.append(str_of(text));
  return list;
}

// The values of one element lie side by side: with two fields, element 1 reads fields 2 and 3. The
// caller must have checked the number of fields, as nothing here does. Nested structs recurse
// through python_value_of.
py::dict dict_of(const HostValue& value, std::size_t element) {
  py::dict dict;
  const std::size_t nfields = value.field_names.size();
  for (std::size_t f = 0; f < nfields; ++f) {
    dict[str_of(value.field_names[f])] = python_value_of(value.fields[element * nfields + f]);
  }
  return dict;
}

}  // namespace

// Starts the depth count that record_of_dict and record_of_dicts limit.
HostValue host_value_of(py::handle value) { return read_value(value, 0); }

py::object python_value_of(const HostValue& value) {
  switch (value.type) {
    case HostValue::Type::number:
      return array_of_numbers(value);
    case HostValue::Type::text:
      if (value.texts.size() > 1) return list_of_texts(value.texts);
      return str_of(value.text_row());
    case HostValue::Type::text_list:
      return list_of_texts(value.texts);
    case HostValue::Type::record: {
      const std::size_t nfields = value.field_names.size();
      // Guards the indexing in dict_of, so it has to stand before both uses below.
      if (value.fields.size() != value.count() * nfields) {
        fail_result("a struct of " + std::to_string(value.count()) + " elements and " + std::to_string(nfields) +
                    " fields holds " + std::to_string(value.fields.size()) + " values");
      }
      // The size alone decides, so a list holding one dict, read as a 1 x 1 struct, would come
      // back as a plain dict and not as a list.
      if (value.is_matrix() && value.rows() == 1 && value.cols() == 1) return dict_of(value, 0);
      py::list list;
      for (std::size_t e = 0; e < value.count(); ++e) list.append(dict_of(value, e));
      return list;
    }
    case HostValue::Type::other:
      break;
  }
  fail_result("a value of class '" + value.class_name + "' has no Python value");
}
