// SPDX-License-Identifier: GPL-3.0-or-later
#include "synthetic_data.h"

#include <cstddef>

SyntheticPoints make_synthetic_points(const SyntheticSpec& spec) {
  SyntheticPoints points;
  points.dim = spec.dim;
  const auto n = static_cast<std::size_t>(spec.n);
  const auto dim = static_cast<std::size_t>(spec.dim);
  // Sized once, so building the set leaves no freed memory behind that
  // would blur the process's memory before learning.
  points.coords.resize(n * dim);
  points.labels.resize(n);

  double threshold = 0.0;
  for (std::size_t d = 0; d < dim; ++d) threshold += 1.0 / static_cast<double>(d + 1);
  threshold *= 0.45;

  SplitMix64 random(spec.seed);
  for (std::size_t i = 0; i < n; ++i) {
    double* x = points.coords.data() + i * dim;
    double score = 0.0;
    for (std::size_t d = 0; d < dim; ++d) {
      x[d] = random.uniform();
      score += x[d] / static_cast<double>(d + 1);
    }
    int32_t label = score > threshold ? 2 : 1;
    if (random.uniform() < spec.label_noise) label = 3 - label;
    points.labels[i] = label;
  }
  return points;
}
