// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cells/cell.h"

#include "engine/failure.h"

// Places a point in its grid cell, orders cells, and derives a coarser or paired cell as a changed
// copy.
void Cell::set_from_point(const double* coords, const uint16_t* res) {
  for (std::size_t d = 0; d < position.size(); ++d) {
    position[d] = dyadic_index(coords[d], res[d]);
    resolution[d] = res[d];
  }
}

int Cell::compare(const Cell& other) const {
  // This cell's dimension count bounds the loop, so other needs at least as many.
  for (std::size_t d = 0; d < position.size(); ++d) {
    if (resolution[d] != other.resolution[d]) return resolution[d] > other.resolution[d] ? 1 : -1;
    if (position[d] != other.position[d]) return position[d] > other.position[d] ? 1 : -1;
  }
  return 0;
}

Cell Cell::parent(int d) const {
  const auto k = static_cast<std::size_t>(d);
  // Without this stop the subtraction below would wrap to 65535.
  if (resolution[k] == 0) fail_internal("Asked for parent of resolution 0 cell\n");
  Cell result(*this);
  result.resolution[k] = static_cast<uint16_t>(result.resolution[k] - 1);
  // Positions 6 and 7 at resolution 3 both become 3 at resolution 2.
  result.position[k] = static_cast<uint16_t>(result.position[k] >> 1);
  return result;
}

Cell Cell::sibling(int d) const {
  Cell result(*this);
  const auto k = static_cast<std::size_t>(d);
  // Flipping the lowest bit swaps 6 and 7, leaving the resolution alone.
  result.position[k] = static_cast<uint16_t>(result.position[k] ^ 1u);
  return result;
}
