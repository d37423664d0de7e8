// SPDX-License-Identifier: GPL-3.0-or-later
// A leaf's penalty terms remembered by count, for the parents of one level.
//
// Within a level a term depends only on the count k it reads: the volume,
// the class totals and the weights are the level's or the learning's. So
// each term is computed once per level and count, by weighted_penalty with
// the arguments with_penalty gives it, and added to the base in
// with_penalty's order: a cost is bit for bit with_penalty's. Terms are
// remembered for counts below a bound only, so that a learning on many
// points keeps a table of a few pages; larger counts, and any setting
// mirrored here in no other way, take the plain call.
//
// A memo is written as it is read: each worker of a team keeps its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/penalty.h"

class LeafPenaltyMemo {
 public:
  // Remembered counts in all, shared out among the terms.
  static constexpr std::size_t kEntries = 4096;

  explicit LeafPenaltyMemo(const Settings& settings) : settings_(settings) {
    const int32_t penalty = settings.PENALTY;
    const ClassSlots& slots = settings.slots;
    if (penalty < 2 || penalty > 4) return;  // no term: the plain call adds none
    if (settings.MODE == 1 && penalty != 4) {
      kind_ = Kind::count_of_slot;
      count_slot_ = 0;
      add_term(0, 0);
    } else if (settings.MODE == 2 && penalty != 4) {
      // Classes in increasing order up to the first without points, whose
      // term (0/0, NaN) is added last.
      kind_ = Kind::each_slot;
      const int32_t empty = slots.first_empty;
      for (int32_t s = 1; s <= slots.count(); ++s) {
        const int32_t c = slots.class_of[static_cast<std::size_t>(s)];
        if (empty != 0 && empty < c) break;
        add_term(c, c - 1);
      }
      if (empty != 0) empty_term_ = Term{empty, empty - 1, {}, 1};
    } else if (settings.MODE == 3) {
      kind_ = Kind::count_of_slot;
      count_slot_ = slots.slot_of[1];  // 0 when class 1 has no points: then it counts 0 (below)
      if (count_slot_ == 0) count_slot_ = -1;
      add_term(1, 0);
    }
    const std::size_t tables = std::max<std::size_t>(terms_.size(), 1);
    for (Term& term : terms_) term.most = kEntries / tables;
  }

  // For the leaves of the next level: the terms of another volume dropped.
  void begin_level(double volume) {
    volume_ = volume;
    for (Term& term : terms_) term.value.clear();
    empty_term_.value.clear();
  }

  // with_penalty(settings, base, counts, volume) for the level's volume.
  double with_penalty(double base, const int32_t* counts) {
    switch (kind_) {
      case Kind::count_of_slot:
        return base + value(terms_[0], count_slot_ < 0 ? 0 : counts[count_slot_]);
      case Kind::each_slot: {
        double ctr = base;
        for (std::size_t s = 0; s < terms_.size(); ++s) ctr += value(terms_[s], counts[s + 1]);
        if (empty_term_.c != 0) ctr += value(empty_term_, 0);
        return ctr;
      }
      case Kind::plain:
        break;
    }
    return ::with_penalty(settings_, base, counts, volume_);
  }

 private:
  enum class Kind { plain, count_of_slot, each_slot };

  // The term of class c (0: all points), weighed by pen_wt[weight]; value[k]
  // is its value at count k, filled up from 0 as counts come, up to most entries.
  struct Term {
    int32_t c = 0;
    int32_t weight = 0;
    std::vector<double> value;
    std::size_t most = 0;
  };

  void add_term(int32_t c, int32_t weight) { terms_.push_back(Term{c, weight, {}, 0}); }

  double value(Term& term, int32_t k) {
    const auto i = static_cast<std::size_t>(k);
    if (i < term.value.size()) return term.value[i];
    if (k < 0 || i >= term.most) return computed(term, k);
    while (term.value.size() <= i) term.value.push_back(computed(term, static_cast<int32_t>(term.value.size())));
    return term.value[i];
  }

  // As with_penalty's own term.
  double computed(const Term& term, int32_t k) const {
    const double n = static_cast<double>(settings_.NB_TRAIN[static_cast<std::size_t>(term.c)]);
    const double weight = settings_.pen_wt[static_cast<std::size_t>(term.weight)];
    return weighted_penalty(settings_.PENALTY, weight, k, n, volume_, settings_.rademacher_table);
  }

  const Settings& settings_;
  Kind kind_ = Kind::plain;
  int32_t count_slot_ = 0;  // count_of_slot: the slot whose count the term reads, -1 for none
  std::vector<Term> terms_;  // each_slot: slot s's at s - 1
  Term empty_term_;          // each_slot: the first class without points, or c = 0
  double volume_ = 0.0;
};
