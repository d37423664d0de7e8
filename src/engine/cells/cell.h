// SPDX-License-Identifier: GPL-3.0-or-later
// A dyadic cell of the unit cube: along each dimension d it covers
// [position[d], position[d] + 1) / 2^resolution[d]. This is the plain form of
// a cell, one vector per field; learning uses the packed form of
// packed_key.h, which orders and coarsens cells the same way.
#pragma once

#include <cstdint>
#include <vector>

// Index along one dimension of the cell at resolution res that holds the
// coordinate: floor(coord * 2^res), kept to its low 16 bits. The cube is
// closed: a coordinate of exactly 1.0 lies in the top cell, 2^res - 1.
inline uint16_t dyadic_index(double coord, uint16_t res) {
  const int64_t scale = int64_t{1} << res;
  int64_t index = static_cast<int64_t>(static_cast<double>(scale) * coord);
  if (index == scale) index = scale - 1;
  return static_cast<uint16_t>(index);
}

struct Cell {
  std::vector<uint16_t> position;
  std::vector<uint16_t> resolution;

  explicit Cell(int32_t dim = 0) : position(static_cast<std::size_t>(dim)), resolution(static_cast<std::size_t>(dim)) {}

  // This cell becomes the cell at resolution vector res that holds the point.
  void set_from_point(const double* coords, const uint16_t* res);
  // -1, 0 or +1 in the lexicographic order of
  // (resolution[0], position[0], resolution[1], position[1], ...).
  int compare(const Cell& other) const;
  // One halving coarser along d; fails when resolution[d] is 0.
  Cell parent(int d) const;
  // The other half of the same parent along d.
  Cell sibling(int d) const;
};

// The order of the cell dictionary.
inline int compare(const Cell& a, const Cell& b) { return a.compare(b); }
