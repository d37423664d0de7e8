// SPDX-License-Identifier: GPL-3.0-or-later
// Points as learning and classification read them, in place: DIM
// coordinates per point, point after point, and for training points their
// classes 1..NB_C. The owner of the arrays keeps them alive while the view
// is used.
#pragma once

#include <cstddef>
#include <cstdint>

struct PointSet {
  int32_t dim = 0;
  std::size_t count = 0;
  const double* coords = nullptr;
  const int32_t* labels = nullptr;  // training points only

  std::size_t size() const { return count; }
  const double* coord(std::size_t i) const { return coords + i * static_cast<std::size_t>(dim); }
};
