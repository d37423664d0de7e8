// Training or test points as the gateway hands them on: DIM coordinates per
// point, point after point, and per point its internal class (1..NB_C for a
// training point, -1 for a test point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PointSet {
  int32_t dim = 0;
  std::vector<double> coords;
  std::vector<int32_t> labels;

  std::size_t size() const { return labels.size(); }
  const double* coord(std::size_t i) const { return coords.data() + i * static_cast<std::size_t>(dim); }
};
