// SPDX-License-Identifier: GPL-3.0-or-later
// The bottom-up programme step by step, over plain cells and AVL lookups:
// the reference the packed path is checked against. Each level's cells are
// merged with their siblings along every dimension into the next level's
// parents, and every parent keeps the cheapest of its leaf cost and its
// cuts. Candidates are met in listing order and, within a cell, in
// increasing dimension; a candidate wins only when strictly cheaper.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cells/dictionary.h"
#include "engine/point_set.h"
#include "engine/learn/finest_level.h"
#include "engine/learn/merge_step.h"
#include "engine/learn/optimal_tree.h"
#include "engine/point_weights.h"

template <class Keys>
class BottomUp {
 public:
  using Dict = Dictionary<typename Keys::Key>;
  using Entry = typename Dict::Entry;
  struct Level {
    Dict dict;
    int32_t count = 0;  // entries made, to check the listing against
  };

  BottomUp(const Keys& keys, const LearningContext& learning) : keys_(keys), learning_(learning) {}

  Bin* run(const PointSet& points, const std::vector<uint16_t>& max_cuts, const PointWeights& weights,
           LearningCounters* counters) {
    MergeStep step(learning_, max_cuts);
    step_ = &step;
    Level finest;
    finest.count = build_finest_level(learning_, finest.dict, keys_, points, max_cuts, weights);
    return climb_levels(learning_, *this, std::move(finest), step, counters);
  }

  // For climb_levels:
  int64_t merge_steps = 0;
  int32_t size(const Level& level) const { return level.count; }
  Bin* root(const Level& level) const { return level.dict.root()->bin; }
  std::size_t bytes(const Level& level) const {
    // An entry, and its cell's two arrays with what the allocator adds to each.
    const std::size_t cell_array = (keys_.field_count() * sizeof(uint16_t) + 15) / 16 * 16 + 16;
    return static_cast<std::size_t>(level.dict.size()) * (sizeof(Entry) + 2 * cell_array);
  }
  void release(const Level& level) {
    release_entry_bins(level.dict, [this](Bin* bin) { learning_.pool.release(bin); });
  }
  Level merge(const Level& current) {
    Level next;
    uint32_t since_check = 0;
    for (Entry* entry : current.dict.list(current.count)) {
      if (++since_check == kParentsPerInterruptCheck) {
        since_check = 0;
        checkpoint(learning_, bytes(next));
      }
      for (int32_t f = 0; f < keys_.field_count(); ++f) {
        if (!keys_.can_coarsen(entry->cell, f)) continue;
        ++merge_steps;
        Entry* parent = next.dict.insert_or_find(keys_.parent(entry->cell, f));
        const Entry* sibling = current.dict.find(keys_.sibling(entry->cell, f));
        if (parent->bin == nullptr) ++next.count;
        step_->offer(entry->bin, sibling != nullptr ? sibling->bin : nullptr, keys_.dimension(f),
                     keys_.is_odd(entry->cell, f), parent->bin);
      }
    }
    return next;
  }

 private:
  const Keys& keys_;
  const LearningContext& learning_;
  MergeStep* step_ = nullptr;
};
