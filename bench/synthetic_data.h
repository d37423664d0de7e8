// SPDX-License-Identifier: GPL-3.0-or-later
// Deterministic two-class training sets for the benchmark: uniform points
// of [0, 1)^dim from splitmix64, labelled by a tilted hyperplane, with a
// fraction of the labels flipped. Only integer operations, exact scalings
// and plain double sums are used, so every build makes the same points.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/point_set.h"

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits as a double in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

struct SyntheticSpec {
  int64_t n = 0;
  int32_t dim = 0;
  uint64_t seed = 0;
  double label_noise = 0.1;  // probability that a label is flipped
};

struct SyntheticPoints {
  int32_t dim = 0;
  std::vector<double> coords;   // dim per point, point after point
  std::vector<int32_t> labels;  // internal classes

  std::size_t size() const { return labels.size(); }
  const double* coord(std::size_t i) const { return coords.data() + i * static_cast<std::size_t>(dim); }
  PointSet view() const { return PointSet{dim, labels.size(), coords.data(), labels.data()}; }
};

// Internal classes 1 and 2: class 2 when sum_d x_d / (d + 1) exceeds
// 0.45 * sum_d 1 / (d + 1), then flipped with probability label_noise.
SyntheticPoints make_synthetic_points(const SyntheticSpec& spec);
