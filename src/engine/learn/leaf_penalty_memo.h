// SPDX-License-Identifier: GPL-3.0-or-later
// A leaf's penalty terms remembered by count, for the parents of one level.
//
// Within a level a term depends only on its class and the count k it
// reads: the volume, the class totals and the weights are the level's or
// the learning's. So each term is computed once per level, class and
// count, by penalty_term as with_penalty computes it, and the terms are
// added as with_penalty adds them (add_penalty_terms): a cost is bit for
// bit with_penalty's. Counts are remembered below a bound only, so that a
// learning on many points keeps a table of a few pages; larger counts
// take the plain computation.
//
// A memo is written as it is read: each worker of a team keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/settings.h"
#include "engine/tree/penalty_terms.h"

class LeafPenaltyMemo {
 public:
  // Remembered counts in all, shared out among the classes.
  static constexpr std::size_t kEntries = 4096;

  explicit LeafPenaltyMemo(const Settings& settings)
      : settings_(settings), by_class_(settings.NB_TRAIN.size()) {
    // MODE 2 has a term for each class, the others one.
    const std::size_t classes = settings.MODE == 2 && by_class_.size() > 1 ? by_class_.size() - 1 : 1;
    most_ = kEntries / classes;
  }

  // For the leaves of the next level: the terms of another volume dropped.
  void begin_level(double volume) {
    volume_ = volume;
    for (std::vector<double>& values : by_class_) values.clear();
  }

  // with_penalty(settings, base, counts, volume) for the level's volume.
  double with_penalty(double base, const int32_t* counts) {
    return add_penalty_terms(settings_, base, counts, [this](int32_t c, int32_t k, double w) { return term(c, k, w); });
  }

 private:
  // A class's weight is the same at every call (its MODE's), so its terms
  // are told apart by count alone. Filled up from 0 as counts come: a
  // count is only ever read as the counts below it are.
  double term(int32_t c, int32_t k, double w) {
    const auto i = static_cast<std::size_t>(k);
    std::vector<double>& values = by_class_[static_cast<std::size_t>(c)];
    if (i < values.size()) return values[i];
    if (k < 0 || i >= most_) return penalty_term(settings_, c, k, w, volume_);
    while (values.size() <= i) {
      values.push_back(penalty_term(settings_, c, static_cast<int32_t>(values.size()), w, volume_));
    }
    return values[i];
  }

  const Settings& settings_;
  std::vector<std::vector<double>> by_class_;  // by class (0: all points), by count
  std::size_t most_ = 0;                       // counts remembered per class
  double volume_ = 0.0;
};
