// SPDX-License-Identifier: GPL-3.0-or-later
// The complexity penalty of a leaf holding k of the N training points that a
// term counts. Learning weighs each term inside its expression, the
// statistics report it unweighted; the two are written out separately
// because each keeps its own order of operations, and the last bit of a
// cost decides ties.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// PENALTY 2: sqrt(k / N^2).
inline double root_penalty(int32_t k, double n) { return std::sqrt(k / (n * n)); }

// A leaf's weighted term in learning: w sqrt(k / N^2), R[k] w / N, or, for
// PENALTY 4, w sqrt((k / N + volume) / N).
inline double weighted_penalty(int32_t penalty, double w, int32_t k, double n, double volume,
                               const std::vector<double>& R) {
  switch (penalty) {
    case 2:
      return w * root_penalty(k, n);
    case 3:
      return R[static_cast<std::size_t>(k)] * w / n;
    case 4:
      return w * std::sqrt((k / n + volume) / n);
    default:
      return 0.0;
  }
}

// A leaf's unweighted term in the statistics: sqrt(k / N^2), R[k] / N, or,
// for PENALTY 4, sqrt((k + N volume) / N^2).
inline double unweighted_penalty(int32_t penalty, int32_t k, double n, double volume, const std::vector<double>& R) {
  switch (penalty) {
    case 2:
      return root_penalty(k, n);
    case 3:
      return R[static_cast<std::size_t>(k)] / n;
    case 4:
      return std::sqrt((k + n * volume) / (n * n));
    default:
      return 0.0;
  }
}
