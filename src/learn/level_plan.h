// A level's merge steps worked out by one sort instead of two tree descents
// per step. Every step (cell i of the listing, key field f) has the parent
// parent(cell i, f); sorting the steps by (parent, f, i) puts each parent's
// steps together, in key order, and the two halves of a pair side by side.
// From that come, for every step, the parent's rank in key order and the
// sibling's place in the listing, and the next level itself: its entries
// made in key order and shaped by inserting their ranks into a RankTree in
// the order the parents are first met, which is the order in which merging
// would have inserted them. Decisions stay those of merging step by step.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "cells/dictionary.h"
#include "cells/key_sort.h"
#include "cells/packed_key.h"
#include "cells/rank_tree.h"

struct LevelPlan {
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  int32_t fields = 0;
  // Indexed by i * fields + f, for steps whose cell can be coarsened along f:
  std::vector<uint32_t> parent;   // the parent's entry in the next level
  std::vector<uint32_t> sibling;  // the sibling's place in the listing, or kNone
};

// Fills next (empty on entry) and plan for the listing; false, with next
// untouched, when a step does not fit one sortable word.
template <class Entry>
bool plan_level(const std::vector<Entry*>& listing, const PackedKeys<1>& keys, Dictionary<PackedKey<1>>& next,
                LevelPlan& plan) {
  constexpr uint32_t kFirstMeeting = uint32_t{1} << 31;
  const std::size_t n = listing.size();
  const int32_t fields = keys.field_count();
  const int32_t key_bits = 64 - keys.lowest_shift();
  const int32_t field_bits = bits_for(static_cast<uint64_t>(fields > 0 ? fields - 1 : 0));
  const int32_t cell_bits = bits_for(n > 0 ? n - 1 : 0);
  const std::size_t steps = n * static_cast<std::size_t>(fields);
  if (key_bits + field_bits + cell_bits > 64 || steps >= kFirstMeeting) return false;

  std::size_t coarsenable = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int32_t f = 0; f < fields; ++f) coarsenable += keys.can_coarsen(listing[i]->cell, f) ? 1 : 0;
  }
  std::vector<uint64_t> words;
  words.reserve(coarsenable);
  for (std::size_t i = 0; i < n; ++i) {
    for (int32_t f = 0; f < fields; ++f) {
      if (!keys.can_coarsen(listing[i]->cell, f)) continue;
      const uint64_t parent = keys.parent(listing[i]->cell, f).w[0] >> keys.lowest_shift();
      words.push_back((((parent << field_bits) | static_cast<uint64_t>(f)) << cell_bits) | i);
    }
  }
  radix_sort(words, key_bits + field_bits + cell_bits);

  plan.fields = fields;
  plan.parent.assign(steps, LevelPlan::kNone);
  plan.sibling.assign(steps, LevelPlan::kNone);
  const uint64_t cell_mask = cell_bits == 0 ? 0 : ~uint64_t{0} >> (64 - cell_bits);
  const uint64_t field_mask = field_bits == 0 ? 0 : ~uint64_t{0} >> (64 - field_bits);
  const auto step_of = [&](uint64_t word) {
    const std::size_t i = word & cell_mask;
    const std::size_t f = (word >> cell_bits) & field_mask;
    return i * static_cast<std::size_t>(fields) + f;
  };
  for (std::size_t k = 0; k < words.size();) {
    const uint64_t parent = words[k] >> (field_bits + cell_bits);
    const auto rank = static_cast<uint32_t>(next.size());
    PackedKey<1> key{{parent << keys.lowest_shift()}};
    next.prepare(key);
    std::size_t first = step_of(words[k]);
    for (; k < words.size() && words[k] >> (field_bits + cell_bits) == parent; ++k) {
      const std::size_t step = step_of(words[k]);
      plan.parent[step] = rank;
      if (step < first) first = step;
      // The two halves of a pair: the same parent and field, adjacent.
      if (k + 1 < words.size() && words[k + 1] >> cell_bits == words[k] >> cell_bits) {
        const std::size_t other = step_of(words[k + 1]);
        plan.sibling[step] = static_cast<uint32_t>(words[k + 1] & cell_mask);
        plan.sibling[other] = static_cast<uint32_t>(words[k] & cell_mask);
      }
    }
    plan.parent[first] |= kFirstMeeting;
  }
  std::vector<uint64_t>().swap(words);

  // Steps in processing order are steps in index order.
  RankTree shape(next.size());
  for (uint32_t& parent : plan.parent) {
    if (parent != LevelPlan::kNone && (parent & kFirstMeeting) != 0) {
      parent &= ~kFirstMeeting;
      shape.insert(parent);
    }
  }
  next.adopt_shape(shape);
  return true;
}
