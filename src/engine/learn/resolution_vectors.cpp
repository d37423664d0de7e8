// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/resolution_vectors.h"

#include <limits>
#include <utility>

namespace {
// Numbers and lists the multisets of dimensions that make up each level, on a table of binomials.
// The constructor fills the table once with sums that stop at the largest value instead of
// wrapping, and the counting and numbering methods read it through choose. The caps only shape
// listed, which walks the vectors themselves.
constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
}  // namespace

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kMost - b ? kMost : a + b; }

uint64_t saturating_multiply(uint64_t a, uint64_t b) {
  // The zero test also keeps the division below from dividing by zero.
  if (a == 0 || b == 0) return 0;
  return a > kMost / b ? kMost : a * b;
}

ResolutionVectors::ResolutionVectors(std::vector<int32_t> caps, int32_t depth)
    : caps_(std::move(caps)), depth_(depth) {
  const auto rows = static_cast<std::size_t>(dims() + depth_);
  // Columns run from 0 to depth + 1, the largest y that number_with asks for when its list has
  // depth entries.
  const auto columns = static_cast<std::size_t>(depth_) + 2;
  binomial_.assign(rows * columns, 0);
  for (std::size_t x = 0; x < rows; ++x) {
    binomial_[x * columns] = 1;
    for (std::size_t y = 1; y < columns && y <= x; ++y) {
      // Pascal's rule. Row 0 never enters this loop, since y starts at 1, so x - 1 cannot wrap.
      const uint64_t above = y <= x - 1 ? binomial_[(x - 1) * columns + y] : 0;
      binomial_[x * columns + y] = saturating_add(binomial_[(x - 1) * columns + y - 1], above);
    }
  }
}

uint64_t ResolutionVectors::choose(int32_t x, int32_t y) const {
  if (y < 0 || y > x) return 0;
  return binomial_[static_cast<std::size_t>(x) * (static_cast<std::size_t>(depth_) + 2) + static_cast<std::size_t>(y)];
}

uint64_t ResolutionVectors::count(int32_t k) const { return k == 0 ? 1 : choose(dims() + k - 1, k); }

uint64_t ResolutionVectors::number(const int32_t* list, int32_t k) const {
  uint64_t n = 0;
  for (int32_t i = 0; i < k; ++i) n += choose(list[i] + i, i + 1);
  return n;
}

// Gives number() of the longer list without building it: entries up to a keep their place, and
// later ones move up by one. For (0, 2) and a = 1 the terms are C(0, 1) + C(2, 2) + C(4, 3) = 0 +
// 1 + 4 = 5, as for (0, 1, 2).
uint64_t ResolutionVectors::number_with(const int32_t* list, int32_t k, int32_t a) const {
  uint64_t n = 0;
  int32_t i = 0;
  for (; i < k && list[i] <= a; ++i) n += choose(list[i] + i, i + 1);
  n += choose(a + i, i + 1);
  for (; i < k; ++i) n += choose(list[i] + i + 1, i + 2);
  return n;
}

std::vector<int32_t> ResolutionVectors::listed(int32_t k) const {
  std::vector<int32_t> all;
  if (k == 0) return all;
  std::vector<int32_t> list(static_cast<std::size_t>(k), 0);
  std::vector<int32_t> used(caps_.size(), 0);
  // Depth-first, each entry at least the one before it, within its cap.
  int32_t at = 0;
  int32_t next = 0;
  while (true) {
    while (next < dims() && used[static_cast<std::size_t>(next)] >= cap(next)) ++next;
    if (next < dims()) {
      list[static_cast<std::size_t>(at)] = next;
      ++used[static_cast<std::size_t>(next)];
      if (at + 1 == k) {
        all.insert(all.end(), list.begin(), list.end());
        --used[static_cast<std::size_t>(next)];
        ++next;
      } else {
        // next is left as it is, so the following entry may repeat this dimension while its cap
        // allows.
        ++at;
      }
      continue;
    }
    // No dimension is left for this entry: take back the one before it and try the next. Caps {1,
    // 2} with k = 2 give (0, 1), then (1, 1).
    if (at == 0) break;
    --at;
    next = list[static_cast<std::size_t>(at)];
    --used[static_cast<std::size_t>(next)];
    ++next;
  }
  return all;
}
