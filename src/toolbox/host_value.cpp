// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/host_value.h"

// Sizes, looks up and builds the plain values that stand for a host's arrays, texts and structs.
// The makers set type, class name, size and contents together, and the row and column makers go
// through matrix. They do not compare the contents with the size, so the caller has to pass
// matching ones. Lookup in a struct relies on the same flat layout, element after element, that
// record_column takes.
std::size_t HostValue::cols() const {
  std::size_t cols = 1;
  // A 2 x 3 x 4 array has 12 columns here, so count() gives 2 * 12 = 24.
  for (std::size_t k = 1; k < size.size(); ++k) cols *= size[k];
  return cols;
}

bool HostValue::is_host_name(const std::string& name) {
  // The empty check also has to come first because name[0] is read below.
  if (name.empty() || name.size() > 63) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name[0])) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::size_t HostValue::count() const { return size[0] * cols(); }

// A value that is no struct and an element past the end give null too, as a missing name does. The
// pointer goes into this value's own fields and is good only as long as they are.
const HostValue* HostValue::field(const std::string& name, std::size_t element) const {
  if (type != Type::record || element >= count()) return nullptr;
  for (std::size_t f = 0; f < field_names.size(); ++f) {
    // With 3 field names, field 1 of element 2 is at 2 * 3 + 1 = 7.
    if (field_names[f] == name) return &fields[element * field_names.size() + f];
  }
  return nullptr;
}

HostValue HostValue::matrix(std::size_t rows, std::size_t cols, std::vector<double> values, const char* class_name) {
  HostValue value;
  value.type = Type::number;
  value.class_name = class_name;
  value.size = {rows, cols};
  value.numbers = std::move(values);
  return value;
}

HostValue HostValue::row(std::vector<double> values) {
  // The length is read before the move, as the vector may be empty by the time another argument of
  // the same call is evaluated.
  const std::size_t n = values.size();
  return matrix(1, n, std::move(values));
}

HostValue HostValue::column(std::vector<double> values) {
  const std::size_t n = values.size();
  return matrix(n, 1, std::move(values));
}

HostValue HostValue::text_value(const std::string& text) {
  HostValue value;
  value.type = Type::text;
  value.class_name = "char";
  // An empty text becomes 0 x 0 with no rows stored, which text_row() reads back as an empty
  // string.
  value.size = {text.empty() ? 0u : 1u, text.size()};
  if (!text.empty()) value.texts = {text};
  return value;
}

HostValue HostValue::text_rows(std::vector<std::string> rows, std::size_t width) {
  HostValue value;
  value.type = Type::text;
  value.class_name = "char";
  value.size = {rows.size(), width};
  value.texts = std::move(rows);
  return value;
}

HostValue HostValue::text_cells(std::size_t rows, std::size_t cols, std::vector<std::string> texts) {
  HostValue value;
  value.type = Type::text_list;
  value.class_name = "cell";
  value.size = {rows, cols};
  value.texts = std::move(texts);
  return value;
}

HostValue HostValue::record_of(std::vector<std::pair<std::string, HostValue>> fields) {
  HostValue value;
  value.type = Type::record;
  value.class_name = "struct";
  value.size = {1, 1};
  for (auto& field : fields) {
    value.field_names.push_back(field.first);
    value.fields.push_back(std::move(field.second));
  }
  return value;
}

HostValue HostValue::record_column(std::vector<std::string> names, std::vector<HostValue> fields) {
  HostValue value;
  value.type = Type::record;
  value.class_name = "struct";
  // Without names there is nothing to divide by, so the struct array gets 0 elements. With 3
  // names, 12 fields make 4 elements.
  value.size = {names.empty() ? 0 : fields.size() / names.size(), 1};
  value.field_names = std::move(names);
  value.fields = std::move(fields);
  return value;
}
