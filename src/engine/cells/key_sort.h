// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting packed cell keys: a stable radix sort when a key and its index
// fit one 64-bit word (the usual case), a comparison sort otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cells/packed_key.h"
#include "engine/left_unset.h"

// What a sort calls between blocks of values when it is given nothing.
struct NoCheck {
  void operator()() const {}
};

// Stable LSD radix sort of values by their bits from_bit up to (not
// including) to_bit, in as few passes of at most 13 bits as cover them;
// check() is called between blocks of values.
template <class Check = NoCheck>
void radix_sort(UnsetVector<uint64_t>& values, int32_t from_bit, int32_t to_bit, const Check& check = Check()) {
  constexpr int32_t kMostDigitBits = 13;
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::size_t n = values.size();
  const int32_t bits = to_bit - from_bit;
  if (bits <= 0) return;
  const int32_t passes = (bits + kMostDigitBits - 1) / kMostDigitBits;
  const int32_t digit_bits = (bits + passes - 1) / passes;
  const uint64_t digit_mask = (uint64_t{1} << digit_bits) - 1;
  UnsetVector<uint64_t> scratch(values.size());  // every entry written by each pass
  std::vector<std::size_t> start(std::size_t{1} << digit_bits);
  for (int32_t shift = from_bit; shift < to_bit; shift += digit_bits) {
    std::fill(start.begin(), start.end(), std::size_t{0});
    for (std::size_t first = 0; first < n; first += kBlock) {
      check();
      const std::size_t last = std::min(n, first + kBlock);
      for (std::size_t i = first; i < last; ++i) ++start[(values[i] >> shift) & digit_mask];
    }
    std::size_t sum = 0;
    for (std::size_t& s : start) {
      const std::size_t count = s;
      s = sum;
      sum += count;
    }
    for (std::size_t first = 0; first < n; first += kBlock) {
      check();
      const std::size_t last = std::min(n, first + kBlock);
      for (std::size_t i = first; i < last; ++i) {
        const uint64_t v = values[i];
        scratch[start[(v >> shift) & digit_mask]++] = v;
      }
    }
    values.swap(scratch);
  }
}

inline int32_t bits_for(uint64_t largest) {
  int32_t bits = 0;
  while (bits < 64 && (largest >> bits) != 0) ++bits;
  return bits;
}

// Calls visit(k, key, i) for the n keys key_of(i), i = 0..n-1, in increasing
// order of (key, i): k counts the visits. Keys have zeros below lowest_shift
// in their last word. One-word keys are sorted by sort_words(values,
// from_bit, to_bit), which must sort as radix_sort does.
template <int W, class KeyOf, class Visit, class SortWords>
void visit_in_key_order(std::size_t n, int32_t lowest_shift, KeyOf key_of, Visit visit, SortWords sort_words) {
  using Key = PackedKey<W>;
  const int32_t index_bits = bits_for(n > 0 ? n - 1 : 0);
  const int32_t key_bits = 64 - lowest_shift;
  if (W == 1 && key_bits + index_bits <= 64) {
    // One word per key: the key's bits above its index.
    UnsetVector<uint64_t> packed(n);  // every entry written below
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t cell = key_bits == 0 ? 0 : key_of(i).w[0] >> lowest_shift;
      packed[i] = (cell << index_bits) | i;
    }
    // Already in index order: a stable sort by the key's bits is enough.
    sort_words(packed, index_bits, index_bits + key_bits);
    const uint64_t index_mask = index_bits == 0 ? 0 : (~uint64_t{0} >> (64 - index_bits));
    for (std::size_t k = 0; k < n; ++k) {
      Key key{};
      const uint64_t cell = index_bits == 64 ? 0 : packed[k] >> index_bits;
      key.w[0] = key_bits == 0 ? 0 : cell << lowest_shift;
      visit(k, key, static_cast<uint32_t>(packed[k] & index_mask));
    }
    return;
  }
  std::vector<std::pair<Key, uint32_t>> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = {key_of(i), static_cast<uint32_t>(i)};
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const int c = compare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  for (std::size_t k = 0; k < n; ++k) visit(k, items[k].first, items[k].second);
}

template <int W, class KeyOf, class Visit>
void visit_in_key_order(std::size_t n, int32_t lowest_shift, KeyOf key_of, Visit visit) {
  visit_in_key_order<W>(n, lowest_shift, key_of, visit,
                        [](UnsetVector<uint64_t>& values, int32_t from, int32_t to) { radix_sort(values, from, to); });
}
