// SPDX-License-Identifier: GPL-3.0-or-later
// The finest level: one leaf bin for every finest cell that holds training
// points, filled in point order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/learn/learning_context.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"

// 2^-(sum of max_cuts), by repeated halving.
inline double finest_volume(const std::vector<uint16_t>& max_cuts) {
  double volume = 1.0;
  for (int32_t i = total_cuts(max_cuts); i > 0; --i) volume *= 0.5;
  return volume;
}

// Adds a point of class slot c and weight w to the class slots of its
// cell: to slot 0 and to the class's slot together.
inline void add_to_slot(int32_t* counts, double* sums, int32_t c, double w) {
  ++counts[0];
  ++counts[c];
  sums[0] += w;
  sums[c] += w;
}

// Adds training point k, its class and weight.
inline void add_point(int32_t* counts, double* sums, const PointSet& points, const PointWeights& weights,
                      const ClassSlots& slots, std::size_t k) {
  add_to_slot(counts, sums, slots.slot_of[static_cast<std::size_t>(points.labels[k])], weights[k]);
}

// Fills dict and returns its number of entries.
template <class Dict, class Keys>
int32_t build_finest_level(const LearningContext& learning, Dict& dict, const Keys& keys, const PointSet& points,
                           const std::vector<uint16_t>& max_cuts, const PointWeights& weights) {
  BinPool& pool = learning.pool;
  const std::vector<int32_t> zero_counts(learning.settings.slots.size(), 0);
  const std::vector<double> zero_weights(zero_counts.size(), 0.0);
  const double volume = finest_volume(max_cuts);

  int32_t dict_size = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if ((k + 1) % kPointsPerInterruptCheck == 0) checkpoint(learning);
    auto* entry = dict.insert_or_find(keys.finest(points.coord(k)));
    if (entry->bin == nullptr) {
      Bin* bin = pool.make(zero_counts.data(), zero_weights.data(), volume);
      hold(bin);
      entry->bin = bin;
      ++dict_size;
    }
    add_point(entry->bin->counts(), entry->bin->weights(), points, weights, learning.settings.slots, k);
  }

  for (auto* entry : dict.list(dict_size)) {
    entry->bin->update_label(learning.settings);
    entry->bin->compute_ctr(learning.settings, learning.hooks);
  }
  return dict_size;
}
