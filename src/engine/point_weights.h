// SPDX-License-Identifier: GPL-3.0-or-later
// Each training point's weight as learning reads it, in place: the owner's
// array, or one value for every point, which spares a call that weighs its
// points equally an array of n copies of 1/n (the sums are the same: every
// point adds the same double either way).
#pragma once

#include <cstddef>
#include <vector>

class PointWeights {
 public:
  // The owner keeps values alive while the view is used.
  PointWeights(const double* values, std::size_t count) : values_(values), count_(count) {}
  PointWeights(const std::vector<double>& values) : PointWeights(values.data(), values.size()) {}  // NOLINT: a view of it
  // 1/count each.
  static PointWeights equal(std::size_t count) {
    PointWeights weights(nullptr, count);
    weights.each_ = 1.0 / static_cast<double>(count);
    return weights;
  }

  std::size_t size() const { return count_; }
  const double* values() const { return values_; }  // null when all are equal
  double operator[](std::size_t k) const { return values_ != nullptr ? values_[k] : each_; }

 private:
  const double* values_;
  std::size_t count_;
  double each_ = 0.0;
};
