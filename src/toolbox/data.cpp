// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "engine/engine.h"
#include "toolbox/toolbox_failure.h"

namespace {

bool is_real_matrix(const HostValue& x) { return x.is_real_number() && x.is_matrix(); }

DataMatrix matrix_view(const HostValue& x) {
  DataMatrix data;
  data.n = x.rows();
  data.d = x.cols();
  data.view = x.numbers.data();
  return data;
}

// The sorted distinct values and each value's place among them.
template <typename T>
std::vector<T> sorted_distinct(const std::vector<T>& values, std::vector<int32_t>& classes) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<T> names;
  classes.assign(values.size(), 0);
  for (const std::size_t i : order) {
    if (names.empty() || names.back() < values[i]) names.push_back(values[i]);
    classes[i] = static_cast<int32_t>(names.size() - 1);
  }
  return names;
}

}  // namespace

DataMatrix read_training_x(const HostValue& x, const std::string& function) {
  if (!is_real_matrix(x) || x.is_empty()) {
    fail_call(function, "X", "X must be a real n x d matrix with at least one row and column");
  }
  for (const double v : x.numbers) {
    if (!std::isfinite(v)) fail_call(function, "X", "X must not hold NaN or Inf");
  }
  return matrix_view(x);
}

DataMatrix read_new_x(const HostValue& x, std::size_t features, const std::string& function) {
  if (!is_real_matrix(x)) {
    fail_call(function, "X", "X must be a real m x " + std::to_string(features) + " matrix");
  }
  if (x.cols() != features) {
    fail_call(function, "X", "X has " + std::to_string(x.cols()) + " columns; the model has " +
                                 std::to_string(features) + " features");
  }
  for (const double v : x.numbers) {
    if (std::isnan(v)) fail_call(function, "X", "X must not hold NaN");
  }
  return matrix_view(x);
}

EncodedLabels encode_labels(const HostValue& y, std::size_t n, const std::string& function) {
  EncodedLabels encoded;
  ClassNames& names = encoded.names;
  const std::string n_text = std::to_string(n);
  if (y.type == HostValue::Type::text) {
    if (!y.is_matrix() || y.rows() != n) {
      fail_call(function, "y", "y as a char matrix must have one row per row of X (" + n_text + "), not " +
                                   std::to_string(y.rows()));
    }
    names.kind = ClassNames::Kind::text_rows;
    names.width = y.cols();
    names.texts = sorted_distinct(y.texts, encoded.classes);
  } else if (y.type == HostValue::Type::text_list || y.class_name == "cell") {
    if (y.type != HostValue::Type::text_list || y.count() != n) {
      fail_call(function, "y", "y as a cell array must hold " + n_text + " strings, one per row of X");
    }
    names.kind = ClassNames::Kind::text_list;
    names.texts = sorted_distinct(y.texts, encoded.classes);
  } else if (y.type == HostValue::Type::number && !y.complex && !y.sparse) {
    if (y.count() != n) {
      fail_call(function, "y", "y must hold " + n_text + " labels, one per row of X, not " + std::to_string(y.count()));
    }
    for (const double v : y.numbers) {
      if (std::isnan(v)) fail_call(function, "y", "y must not hold NaN");
    }
    names.kind = ClassNames::Kind::numbers;
    names.numbers = sorted_distinct(y.numbers, encoded.classes);
  } else {
    fail_call(function, "y",
              "y must be a real numeric or logical vector, a char matrix or a cell array of strings");
  }
  if (names.size() > static_cast<std::size_t>(kMostClasses)) {
    fail_call(function, "y", "y has " + std::to_string(names.size()) + " distinct labels; at most " +
                                 std::to_string(kMostClasses) + " classes can be learned");
  }
  return encoded;
}

HostValue class_labels(const ClassNames& names, const std::vector<int32_t>& classes) {
  const std::size_t m = classes.size();
  if (names.kind == ClassNames::Kind::numbers) {
    std::vector<double> labels(m);
    for (std::size_t i = 0; i < m; ++i) {
      labels[i] = classes[i] < 0 ? std::nan("") : names.numbers[static_cast<std::size_t>(classes[i])];
    }
    return HostValue::column(std::move(labels));
  }
  const std::string none = names.kind == ClassNames::Kind::text_rows ? std::string(names.width, ' ') : std::string();
  std::vector<std::string> labels(m);
  for (std::size_t i = 0; i < m; ++i) labels[i] = classes[i] < 0 ? none : names.texts[static_cast<std::size_t>(classes[i])];
  if (names.kind == ClassNames::Kind::text_rows) return HostValue::text_rows(std::move(labels), names.width);
  return HostValue::text_cells(m, 1, std::move(labels));
}

std::string class_text(const ClassNames& names, std::size_t c) {
  if (names.kind != ClassNames::Kind::numbers) return "'" + names.texts[c] + "'";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", names.numbers[c]);
  return text;
}

std::vector<double> unit_cube_points(const DataMatrix& x, const std::vector<double>& bounds) {
  std::vector<double> points(x.n * x.d);
  for (std::size_t j = 0; j < x.d; ++j) {
    const double lo = bounds[2 * j];
    const double hi = bounds[2 * j + 1];
    const double span = hi - lo;
    // A span past the largest double is halved, with both ends, first.
    const bool halve = !std::isfinite(span);
    const double scale_span = halve ? hi / 2 - lo / 2 : span;
    for (std::size_t i = 0; i < x.n; ++i) {
      double u = 0.0;
      if (span != 0) {
        const double v = x.at(i, j);
        u = halve ? (v / 2 - lo / 2) / scale_span : (v - lo) / span;
        u = u > 0 ? (u < 1 ? u : 1.0) : 0.0;  // NaN, which no checked X makes, would go to 0
      }
      points[i * x.d + j] = u;
    }
  }
  return points;
}

double user_units(double u, double lo, double hi) {
  if (lo == hi) return lo;
  return (1 - u) * lo + u * hi;
}
