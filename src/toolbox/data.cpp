// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "engine/engine.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Turns the host's X, y, ClassNames and PredictorNames into checked matrices, class numbers and
// names, and turns class numbers back into labels of y's own kind. For training, training_rows
// reads X first, encodes y against its row count, then keeps the rows that have both a label and a
// full set of values. Class numbers start at 0 and index ClassNames, with -1 for a row without a
// label; encoding and decoding both rely on this. Coordinates are scaled to [0, 1] by per-feature
// bounds, and user_units maps them back. Bad input ends in fail_call, which is given the name of
// the offending argument.
bool is_real_matrix(const HostValue& x) { return x.is_real_number() && x.is_matrix(); }

// Copies no numbers: the view points into x's own storage, so x must outlive the matrix and keep
// its numbers unchanged.
DataMatrix matrix_view(const HostValue& x) {
  DataMatrix data;
  data.n = x.rows();
  data.d = x.cols();
  data.view = x.numbers.data();
  return data;
}

// The sorted distinct values of the rows that have one, and each row's
// place among them (-1 for a row without).
template <typename T, typename Missing>
std::vector<T> sorted_distinct(const std::vector<T>& values, Missing missing, std::vector<int32_t>& classes) {
  // Rows without a value are left out before sorting, because NaN has no place in the order that <
  // gives. For {3, NaN, 1, 3} the order is rows 2, 0, 3, the names become {1, 3} and the classes
  // {1, -1, 0, 1}.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!missing(values[i])) order.push_back(i);
  }
  // Stable, so among values that compare equal, such as 0 and -0, the earliest row's one becomes
  // the name.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<T> names;
  classes.assign(values.size(), -1);
  for (const std::size_t i : order) {
    // In sorted order a value is new exactly when it is greater than the last name, so the current
    // row's class is always the last name's place.
    if (names.empty() || names.back() < values[i]) names.push_back(values[i]);
    classes[i] = static_cast<int32_t>(names.size() - 1);
  }
  return names;
}

// Each row's place among the given names (-1 for a row without a label);
// a label the names do not hold fails.
template <typename T, typename Missing, typename Text>
void place_among(const std::vector<T>& values, const std::vector<T>& names, Missing missing, Text text,
                 std::vector<int32_t>& classes, const std::string& function) {
  // The names keep the order the user gave; only this list of their places is sorted, to allow a
  // binary search per row.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  classes.assign(values.size(), -1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (missing(values[i])) continue;
    const auto at = std::lower_bound(order.begin(), order.end(), values[i],
                                     [&](std::size_t k, const T& v) { return names[k] < v; });
    // The search finds the first name not less than the label, so the two are equal unless the
    // label is less than that name.
    if (at == order.end() || values[i] < names[*at]) {
      fail_call(function, "ClassNames", "y holds the label " + text(values[i]) + " (row " + std::to_string(i + 1) +
                                            "), which ClassNames does not list");
    }
    // The class is the place in the given list, not in the sorted one: with names {'b', 'a'} the
    // order is {1, 0}, so label 'a' is found first in the order and gets class 1.
    classes[i] = static_cast<int32_t>(*at);
  }
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Six significant digits, so labels that differ only beyond them give the same text: 1234567
// becomes 1.23457e+06. Matching labels must compare the numbers themselves.
std::string number_label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// An empty text is blank too, while a tab or another whitespace character is not.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Texts of one width, blanks added at the end.
std::vector<std::string> padded(std::vector<std::string> texts, std::size_t width) {
  // A resize would also cut longer texts, so the width must be at least that of the longest.
  for (std::string& text : texts) text.resize(width, ' ');
  return texts;
}

// The texts of a ClassNames option: a cell array of texts or a char
// matrix's rows, distinct and none blank.
std::vector<std::string> given_texts(const HostValue& given, const std::string& function) {
  const char* const rule = "ClassNames must list distinct class names: for labels that are texts, a cell array of "
                           "strings or a char matrix, none of them blank";
  if (given.type != HostValue::Type::text && given.type != HostValue::Type::text_list) fail_call(function, "ClassNames", rule);
  if (given.type == HostValue::Type::text_list && !given.is_vector()) fail_call(function, "ClassNames", rule);
  std::vector<std::string> texts = given.texts;
  if (given.type == HostValue::Type::text) {
    // For a row of blanks nothing is found, and npos + 1 wraps to 0, so the whole text is erased
    // and the blank test below rejects it.
    for (std::string& text : texts) text.erase(text.find_last_not_of(' ') + 1);
  }
  // Duplicates are looked for in a sorted copy, since the order of the returned texts decides the
  // class numbers.
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  if (texts.empty() || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
      std::any_of(texts.begin(), texts.end(), blank)) {
    fail_call(function, "ClassNames", rule);
  }
  return texts;
}

// Returns the numbers in the order given, which becomes the class order; the sorted copy serves
// only the checks.
std::vector<double> given_numbers(const HostValue& given, const std::string& function) {
  const char* const rule = "ClassNames must list distinct class names: for numeric or logical labels, a vector of "
                           "numbers without NaN";
  if (!given.is_real_number() || !given.is_vector() || given.is_empty()) fail_call(function, "ClassNames", rule);
  std::vector<double> sorted = given.numbers;
  std::sort(sorted.begin(), sorted.end());
  if (std::any_of(sorted.begin(), sorted.end(), [](double v) { return std::isnan(v); }) ||
      std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    fail_call(function, "ClassNames", rule);
  }
  return given.numbers;
}

}  // namespace

// NaN is let through here, because whether it matters depends on the row's label and on
// MissingRows, which training_rows weighs.
DataMatrix read_training_x(const HostValue& x, const std::string& function) {
  if (!is_real_matrix(x) || x.is_empty()) {
    fail_call(function, "X", "X must be a real n x d matrix with at least one row and column");
  }
  return matrix_view(x);
}

// Zero rows are accepted, unlike in training, but the column count must still match the model's.
DataMatrix read_new_x(const HostValue& x, std::size_t features, const std::string& function) {
  if (!is_real_matrix(x)) {
    fail_call(function, "X", "X must be a real m x " + std::to_string(features) + " matrix");
  }
  if (x.cols() != features) {
    fail_call(function, "X", "X has " + std::to_string(x.cols()) + " columns; the model has " +
                                 std::to_string(features) + " features");
  }
  // Without this check unit_cube_points would quietly place a NaN at 0, as if it were the
  // feature's lower bound.
  for (const double v : x.numbers) {
    if (std::isnan(v)) fail_call(function, "X", "X must not hold NaN");
  }
  return matrix_view(x);
}

// The type of y picks what counts as missing and how names are kept. Without given names the
// classes follow the sorted distinct labels; with them they follow the given list, and a label
// outside it fails.
EncodedLabels encode_labels(const HostValue& y, std::size_t n, const HostValue* given_names,
                            const std::string& function) {
  EncodedLabels encoded;
  ClassNames& names = encoded.names;
  const std::string n_text = std::to_string(n);
  if (y.type == HostValue::Type::text) {
    if (!y.is_matrix() || y.rows() != n) {
      fail_call(function, "y", "y as a char matrix must have one row per row of X (" + n_text + "), not " +
                                   std::to_string(y.rows()));
    }
    names.kind = ClassNames::Kind::text_rows;
    // A char matrix of no columns may come with its rows' texts left out.
    const std::vector<std::string> rows = y.texts.empty() ? std::vector<std::string>(n) : y.texts;
    if (given_names != nullptr) {
      std::vector<std::string> listed = given_texts(*given_names, function);
      // Rows and names must have one width to compare equal: if y is 3 wide and a listed name has
      // 6 characters, both sides are padded to 6. Without given names y's own width is enough.
      std::size_t width = y.cols();
      for (const std::string& name : listed) width = std::max(width, name.size());
      names.width = width;
      names.texts = padded(listed, width);
      place_among(padded(rows, width), names.texts, blank, quoted, encoded.classes, function);
    } else {
      names.width = y.cols();
      names.texts = sorted_distinct(rows, blank, encoded.classes);
    }
  } else if (y.type == HostValue::Type::text_list || y.class_name == "cell") {
    // A cell array holding something other than texts gets here by its class name, and so receives
    // this message instead of the general one at the end.
    if (y.type != HostValue::Type::text_list || y.count() != n) {
      fail_call(function, "y", "y as a cell array must hold " + n_text + " strings, one per row of X");
    }
    names.kind = ClassNames::Kind::text_list;
    // Only '' is missing in a cell array; a text made of blanks counts as a label here, unlike a
    // blank row of a char matrix.
    const auto empty = [](const std::string& text) { return text.empty(); };
    if (given_names != nullptr) {
      names.texts = given_texts(*given_names, function);
      place_among(y.texts, names.texts, empty, quoted, encoded.classes, function);
    } else {
      names.texts = sorted_distinct(y.texts, empty, encoded.classes);
    }
  } else if (y.type == HostValue::Type::number && !y.complex && !y.sparse) {
    if (y.count() != n) {
      fail_call(function, "y", "y must hold " + n_text + " labels, one per row of X, not " + std::to_string(y.count()));
    }
    names.kind = ClassNames::Kind::numbers;
    // Kept so that class_labels can give predictions back in the class y had.
    names.number_class = y.class_name;
    const auto missing = [](double v) { return std::isnan(v); };
    if (given_names != nullptr) {
      names.numbers = given_numbers(*given_names, function);
      place_among(y.numbers, names.numbers, missing, number_label, encoded.classes, function);
    } else {
      names.numbers = sorted_distinct(y.numbers, missing, encoded.classes);
    }
  } else {
    fail_call(function, "y",
              "y must be a real numeric or logical vector, a char matrix or a cell array of strings");
  }
  // Reached only when the names come from y, since a given list cannot be empty. With given names
  // and no label in y, training_rows fails later for want of rows.
  if (names.size() == 0) fail_call(function, "y", "y has no label: every one is missing (NaN, '' or blank)");
  // Given names count towards the limit even when no row of y uses them.
  if (names.size() > static_cast<std::size_t>(kMostClasses)) {
    fail_call(function, "y", "y has " + std::to_string(names.size()) + " distinct labels; at most " +
                                 std::to_string(kMostClasses) + " classes can be learned");
  }
  return encoded;
}

// The reverse of encode_labels: each class number becomes its name, and a negative one becomes the
// missing label of that kind.
HostValue class_labels(const ClassNames& names, const std::vector<int32_t>& classes) {
  const std::size_t m = classes.size();
  if (names.kind == ClassNames::Kind::numbers) {
    std::vector<double> labels(m);
    for (std::size_t i = 0; i < m; ++i) {
      labels[i] = classes[i] < 0 ? std::nan("") : names.numbers[static_cast<std::size_t>(classes[i])];
    }
    HostValue value = HostValue::column(std::move(labels));
    // Only floating-point classes hold NaN; the others take 0 for none.
    if (names.number_class != "double" && names.number_class != "single") {
      for (double& v : value.numbers) v = std::isnan(v) ? 0.0 : v;
    }
    value.class_name = names.number_class;
    return value;
  }
  // Matches what encode_labels reads as missing: a full-width blank row for a char matrix, '' for
  // a cell array.
  const std::string none = names.kind == ClassNames::Kind::text_rows ? std::string(names.width, ' ') : std::string();
  std::vector<std::string> labels(m);
  for (std::size_t i = 0; i < m; ++i) labels[i] = classes[i] < 0 ? none : names.texts[static_cast<std::size_t>(classes[i])];
  if (names.kind == ClassNames::Kind::text_rows) return HostValue::text_rows(std::move(labels), names.width);
  return HostValue::text_cells(m, 1, std::move(labels));
}

// Counts c from 0 and does not check it, so it must be below names.size().
std::string class_text(const ClassNames& names, std::size_t c) {
  return names.kind == ClassNames::Kind::numbers ? number_label(names.numbers[c]) : quoted(names.texts[c]);
}

// Expects one value per row of the X as given, and returns them in the order of the kept rows, so
// that they line up with the rows' x and labels.
std::vector<double> TrainingRows::kept_values(const std::vector<double>& per_row) const {
  std::vector<double> values(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) values[k] = per_row[kept[k]];
  return values;
}

TrainingRows training_rows(const HostValue& x, const HostValue& y, const HostValue* given_names,
                           const HostValue* missing_rows, const std::string& function) {
  TrainingRows rows;
  const DataMatrix all = read_training_x(x, function);
  rows.given_rows = all.n;
  EncodedLabels labels = encode_labels(y, all.n, given_names, function);
  bool drop_nan = false;
  if (missing_rows != nullptr) {
    // A value that is not a single text row becomes an empty choice, which fails the test below
    // like any unknown word.
    const std::string choice = missing_rows->is_text_row() ? missing_rows->text_row() : std::string();
    if (choice != "error" && choice != "drop") {
      fail_call(function, "MissingRows", "MissingRows must be 'error' (the default) or 'drop'");
    }
    drop_nan = choice == "drop";
  }
  for (std::size_t i = 0; i < all.n; ++i) {
    // Skipped before the search for NaN, so a NaN in an unlabelled row raises no error even under
    // 'error'.
    if (labels.classes[i] < 0) continue;
    bool has_nan = false;
    for (std::size_t j = 0; j < all.d && !has_nan; ++j) {
      if (!std::isnan(all.at(i, j))) continue;
      if (!drop_nan) {
        fail_call(function, "X", "X holds NaN at row " + std::to_string(i + 1) + ", column " +
                                     std::to_string(j + 1) + "; 'MissingRows', 'drop' leaves such rows out");
      }
      has_nan = true;
    }
    if (!has_nan) rows.kept.push_back(i);
  }
  if (rows.kept.empty()) fail_call(function, "X", "no row of X is left to learn from: every one lacks a label or a value");
  // Names are not renumbered after rows are dropped, so a class whose rows all went keeps its
  // place and simply has no row.
  rows.labels.names = labels.names;
  // When nothing is dropped, the matrix stays a view of the host's X, which must then outlive the
  // result; otherwise the kept rows are copied into values.
  if (rows.kept.size() == all.n) {
    rows.x = all;
    rows.labels.classes = std::move(labels.classes);
    return rows;
  }
  rows.x.n = rows.kept.size();
  rows.x.d = all.d;
  rows.x.values.resize(rows.x.n * all.d);
  for (std::size_t j = 0; j < all.d; ++j) {
    // Values are stored column after column: with 3 kept rows, row 1 of column 2 (both from 0)
    // lands at 1 + 2 * 3 = 7.
    for (std::size_t k = 0; k < rows.x.n; ++k) rows.x.values[k + j * rows.x.n] = all.at(rows.kept[k], j);
  }
  for (const std::size_t i : rows.kept) rows.labels.classes.push_back(labels.classes[i]);
  return rows;
}

std::vector<std::string> predictor_names(const HostValue* given, std::size_t d, const std::string& function) {
  std::vector<std::string> names;
  if (given == nullptr) {
    for (std::size_t j = 0; j < d; ++j) names.push_back("x" + std::to_string(j + 1));
    return names;
  }
  const std::string rule = "PredictorNames must be " + std::to_string(d) +
                           " distinct names, one per column of X: a cell array of strings or a char matrix, none blank";
  if (given->type == HostValue::Type::text_list && given->is_vector()) {
    names = given->texts;
  } else if (given->type == HostValue::Type::text && given->is_matrix()) {
    names = given->texts;
    // Rows of a char matrix are padded to one width, so trailing blanks are dropped; names from a
    // cell array are kept exactly as given.
    for (std::string& name : names) name.erase(name.find_last_not_of(' ') + 1);
  } else {
    fail_call(function, "PredictorNames", rule);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  if (names.size() != d || std::any_of(names.begin(), names.end(), blank) ||
      std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    fail_call(function, "PredictorNames", rule);
  }
  return names;
}

// Bounds hold a low and a high end per feature, feature after feature. The result is laid out
// point after point, while X is read by column.
std::vector<double> unit_cube_points(const DataMatrix& x, const std::vector<double>& bounds) {
  std::vector<double> points(x.n * x.d);
  for (std::size_t j = 0; j < x.d; ++j) {
    const double lo = bounds[2 * j];
    const double hi = bounds[2 * j + 1];
    const double span = hi - lo;
    // A span past the largest double is halved, with both ends, first.
    const bool halve = !std::isfinite(span);
    // With ends -1.5e308 and 1.5e308 the plain span overflows to infinity; the halves give
    // 1.5e308, and a value of 0 maps to 0.75e308 / 1.5e308 = 0.5.
    const double scale_span = halve ? hi / 2 - lo / 2 : span;
    for (std::size_t i = 0; i < x.n; ++i) {
      double u = 0.0;
      // A feature whose two ends are equal puts every point at 0, which avoids a division by zero.
      if (span != 0) {
        const double v = x.at(i, j);
        u = halve ? (v / 2 - lo / 2) / scale_span : (v - lo) / span;
        // New points may lie outside the bounds and are moved to the nearest end: with bounds 2
        // and 6, 5 gives 0.75, while 9 gives 1.75 and becomes 1.
        u = u > 0 ? (u < 1 ? u : 1.0) : 0.0;  // NaN, which no checked X makes, would go to 0
      }
      points[i * x.d + j] = u;
    }
  }
  return points;
}

// Undoes the scaling of unit_cube_points for one coordinate, apart from rounding and values that
// were clamped: 0.75 between 2 and 6 gives 0.5 + 4.5 = 5.
double user_units(double u, double lo, double hi) {
  // Returns the shared end exactly, where the weighted sum could be off by rounding.
  if (lo == hi) return lo;
  // Weighting the two ends never forms hi - lo, which can overflow, and gives exactly lo at 0 and
  // hi at 1 for finite ends.
  return (1 - u) * lo + u * hi;
}
