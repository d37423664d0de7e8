// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/feature_scaling.h"

#include <algorithm>
#include <cmath>

// Builds each feature's rank map from its finite training values and applies such maps to single
// values or whole matrices. rank_scales sorts one feature at a time and turns runs of equal values
// into pairs of value and share. scaled_value interpolates in those pairs, and scaled_matrix runs
// it over a matrix whose columns must match the scales in number and order.
std::vector<FeatureScale> rank_scales(const DataMatrix& x) {
  std::vector<FeatureScale> scales(x.d);
  std::vector<double> column;
  for (std::size_t j = 0; j < x.d; ++j) {
    column.clear();
    for (std::size_t i = 0; i < x.n; ++i) {
      if (std::isfinite(x.at(i, j))) column.push_back(x.at(i, j));
    }
    std::sort(column.begin(), column.end());
    const auto total = static_cast<double>(column.size());
    FeatureScale& scale = scales[j];
    for (std::size_t first = 0; first < column.size();) {
      std::size_t last = first;
      while (last < column.size() && column[last] == column[first]) ++last;
      scale.values.push_back(column[first]);
      // For the values 1, 2, 2, 5 the shares are 0.5/4 = 0.125, (1 + 1)/4 = 0.5 and 3.5/4 = 0.875.
      scale.shares.push_back((static_cast<double>(first) + static_cast<double>(last - first) / 2) / total);
      first = last;
    }
  }
  return scales;
}

double scaled_value(const FeatureScale& scale, double v) {
  const std::vector<double>& values = scale.values;
  if (values.empty()) return 0.0;
  // The two end checks leave v strictly inside the values, so k below is at least 1 and k - 1 is a
  // valid index.
  if (v <= values.front()) return scale.shares.front();
  if (v >= values.back()) return scale.shares.back();
  // values[k - 1] < v <= values[k]
  const auto k = static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
  if (values[k] == v) return scale.shares[k];
  const double a = values[k - 1];
  const double b = values[k];
  // A gap past the largest double is halved, with both ends, first.
  const double t = std::isfinite(b - a) ? (v - a) / (b - a) : (v / 2 - a / 2) / (b / 2 - a / 2);
  // With values 2 and 5 at shares 0.5 and 0.875, v = 3.5 gives t = 0.5 and the share 0.6875.
  return scale.shares[k - 1] + t * (scale.shares[k] - scale.shares[k - 1]);
}

DataMatrix scaled_matrix(const DataMatrix& x, const std::vector<FeatureScale>& scales) {
  DataMatrix scaled;
  scaled.n = x.n;
  scaled.d = x.d;
  scaled.values.resize(x.n * x.d);
  for (std::size_t j = 0; j < x.d; ++j) {
    for (std::size_t i = 0; i < x.n; ++i) scaled.values[i + j * x.n] = scaled_value(scales[j], x.at(i, j));
  }
  return scaled;
}
