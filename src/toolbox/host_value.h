// SPDX-License-Identifier: GPL-3.0-or-later
// A value as a front end hands it to the toolbox core and takes it back:
// a host's array, text, list of texts or struct, converted to plain data.
// The core reads nothing else of the host, so every rule it applies is the
// same in every host.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct HostValue {
  enum class Type {
    number,     // a numeric or logical array: numbers holds every element as a double
    text,       // a char array: texts holds its rows (a char row: one text)
    text_list,  // a cell array of texts: texts holds them, column after column
    record,     // a struct array: field_names, and fields element after element
    other,      // anything else (a cell holding non-texts, a function handle, an object)
  };

  Type type = Type::other;
  // The host's name of the type, for messages: "double", "logical",
  // "int32", "char", "cell", "struct", ...
  std::string class_name;
  std::vector<std::size_t> size{0, 0};  // at least two dimensions
  bool complex = false;
  bool sparse = false;
  std::vector<double> numbers;     // number: column after column
  std::vector<std::string> texts;  // text, text_list
  std::vector<std::string> field_names;
  std::vector<HostValue> fields;  // record: element e's field f at e * field_names.size() + f

  std::size_t rows() const { return size[0]; }
  std::size_t cols() const;  // every dimension after the first
  std::size_t count() const;
  bool is_matrix() const { return size.size() == 2; }
  bool is_empty() const { return count() == 0; }
  // 2-D, with one of its sides 1 (a scalar too).
  bool is_vector() const { return is_matrix() && (size[0] == 1 || size[1] == 1); }
  bool is_logical() const { return type == Type::number && class_name == "logical"; }
  // A real, non-sparse numeric or logical array.
  bool is_real_number() const { return type == Type::number && !complex && !sparse; }
  // Real numbers that fill the size: a front end's value whose numbers do
  // not is as bad as a value of the wrong type, neither can be read.
  bool holds_real_numbers() const { return is_real_number() && size.size() >= 2 && numbers.size() == count(); }
  // A char row ('' included).
  bool is_text_row() const { return type == Type::text && is_matrix() && (rows() == 1 || count() == 0); }
  std::string text_row() const { return texts.empty() ? std::string() : texts[0]; }

  // Element e's field, or null when the record has none of that name.
  const HostValue* field(const std::string& name, std::size_t element = 0) const;

  // Whether name is one the hosts take for a struct field or a function: a
  // letter, then letters, digits and underscores, at most 63 in all.
  static bool is_host_name(const std::string& name);

  // ---- Making values.
  static HostValue matrix(std::size_t rows, std::size_t cols, std::vector<double> values,
                          const char* class_name = "double");
  static HostValue scalar(double value) { return matrix(1, 1, {value}); }
  static HostValue flag(bool value) { return matrix(1, 1, {value ? 1.0 : 0.0}, "logical"); }
  static HostValue row(std::vector<double> values);
  static HostValue column(std::vector<double> values);
  static HostValue text_value(const std::string& text);
  // A char matrix of these rows, all of one width.
  static HostValue text_rows(std::vector<std::string> rows, std::size_t width);
  // A rows x cols cell array of texts.
  static HostValue text_cells(std::size_t rows, std::size_t cols, std::vector<std::string> texts);
  // A 1 x 1 struct with these fields, in this order.
  static HostValue record_of(std::vector<std::pair<std::string, HostValue>> fields);
  // A rows x 1 struct array: the field names and the elements' fields.
  static HostValue record_column(std::vector<std::string> names, std::vector<HostValue> fields);
};
