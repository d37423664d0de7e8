// SPDX-License-Identifier: GPL-3.0-or-later
// The resolution vectors of a depth budget: over the dimensions a learning
// can cut, with at most caps[a] cuts along a, every vector of total k up to
// the budget. A vector is written as its sorted list of dimensions, one
// entry per cut ((0, 0, 2): two cuts along 0, one along 2), and numbered
// within its level by the combinatorial number system of multisets, which
// needs no table: entry i of the list adds C(dim_i + i, i + 1). Vectors
// that pass a cap leave holes in the numbering.
#pragma once

#include <cstdint>
#include <vector>

class ResolutionVectors {
 public:
  ResolutionVectors(std::vector<int32_t> caps, int32_t depth);

  int32_t dims() const { return static_cast<int32_t>(caps_.size()); }
  int32_t depth() const { return depth_; }
  int32_t cap(int32_t a) const { return caps_[static_cast<std::size_t>(a)]; }
  // The numbers of level k run from 0 to count(k) - 1 (saturating).
  uint64_t count(int32_t k) const;
  // C(x, y), saturating; x below dims() + depth().
  uint64_t choose(int32_t x, int32_t y) const;
  // The number of a sorted list of k dimensions.
  uint64_t number(const int32_t* list, int32_t k) const;
  // The number of the list with one more cut along a, inserted in order.
  uint64_t number_with(const int32_t* list, int32_t k, int32_t a) const;
  // Every vector of level k within the caps, in lexicographic order of
  // their lists, k entries each.
  std::vector<int32_t> listed(int32_t k) const;

 private:
  std::vector<int32_t> caps_;
  int32_t depth_;
  std::vector<uint64_t> binomial_;  // (dims + depth) rows of depth + 2
};

// Saturating arithmetic for the estimates.
uint64_t saturating_add(uint64_t a, uint64_t b);
uint64_t saturating_multiply(uint64_t a, uint64_t b);
