// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's data: X checked and read, labels encoded as classes, the
// example weights, the bounds, and the scaling of X into the unit cube.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/host_value.h"
#include "toolbox/model.h"

// n x d observations, column after column as the host holds them: read in
// place from the caller's value, which outlives the matrix, or held here.
struct DataMatrix {
  std::size_t n = 0;
  std::size_t d = 0;
  std::vector<double> values;    // the matrix's own values, when view is null
  const double* view = nullptr;  // else the caller's
  const double* data() const { return view != nullptr ? view : values.data(); }
  double at(std::size_t i, std::size_t j) const { return data()[i + j * n]; }
};

// X for learning, read in place: a real n x d matrix, at least one row and
// column. NaN and infinities are the training rows' business (below).
DataMatrix read_training_x(const HostValue& x, const std::string& function);
// X to classify: a real m x d matrix (m may be 0) of d = features columns,
// no NaN (an infinity goes to the nearest face).
DataMatrix read_new_x(const HostValue& x, std::size_t features, const std::string& function);

// The labels' classes: the sorted distinct labels are the class names, and
// each label's class is its 0-based place among them.
struct EncodedLabels {
  ClassNames names;
  std::vector<int32_t> classes;  // n, 0..K-1
  std::size_t num_classes() const { return names.size(); }
};
// A missing label (NaN, '' or a blank row) is class -1. given_names, the
// 'ClassNames' option when given, sets the classes and their order instead
// (it may list classes no row has); a label it does not list fails.
EncodedLabels encode_labels(const HostValue& y, std::size_t n, const HostValue* given_names,
                            const std::string& function);

// The rows a learning takes: every row whose label is there; a row with
// NaN in X fails, unless 'MissingRows' is 'drop', which leaves it out too.
// An infinity is a value past the bounds, at the nearest face.
struct TrainingRows {
  DataMatrix x;                   // the rows kept
  EncodedLabels labels;           // their classes, 0..K-1
  std::vector<std::size_t> kept;  // their places among the caller's rows
  std::size_t given_rows = 0;
  std::size_t dropped() const { return given_rows - kept.size(); }
  // The values of the kept rows, of one value per given row.
  std::vector<double> kept_values(const std::vector<double>& per_row) const;
};
TrainingRows training_rows(const HostValue& x, const HostValue& y, const HostValue* given_names,
                           const HostValue* missing_rows, const std::string& function);

// 'PredictorNames': d distinct names, none blank; "x1".."xd" when not given.
std::vector<std::string> predictor_names(const HostValue* given, std::size_t d, const std::string& function);

// The labels of 0-based classes (-1: none, the missing value of the names'
// type: NaN, '' or a row of blanks), m x 1 in the names' type.
HostValue class_labels(const ClassNames& names, const std::vector<int32_t>& classes);

// Class c as messages name it: its label, a number to 6 digits or a text
// in quotes.
std::string class_text(const ClassNames& names, std::size_t c);

// The points of X in the unit cube, point after point (d values each):
// (x - lo) / (hi - lo) per feature, 0 where hi == lo, values outside
// [lo, hi] at the nearest face. bounds as in Model.
std::vector<double> unit_cube_points(const DataMatrix& x, const std::vector<double>& bounds);

// A unit-cube coordinate u of feature j back in the units of X: exact at
// both faces.
double user_units(double u, double lo, double hi);
