// SPDX-License-Identifier: GPL-3.0-or-later
// Which penalty terms a leaf's cost adds in learning, and in which order:
// the one place that says so, for with_penalty and for the merges' memo of
// terms by count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/settings.h"
#include "engine/tree/penalty.h"

// Whether a leaf's cost has penalty terms at all: PENALTY 2 and 3, and 4 in MODE 3.
inline bool has_penalty_terms(const Settings& settings) {
  const int32_t penalty = settings.PENALTY;
  return penalty >= 2 && penalty <= 4 && (penalty != 4 || settings.MODE == 3);
}

// The learning term of class c (0: all points) holding k of its points,
// weighed by w, in a cell of the volume given.
inline double penalty_term(const Settings& settings, int32_t c, int32_t k, double w, double volume) {
  const double n = static_cast<double>(settings.NB_TRAIN[static_cast<std::size_t>(c)]);
  return weighted_penalty(settings.PENALTY, w, k, n, volume, settings.rademacher_table);
}

// base plus term(c, k, w) for each term, in order: the term of class c (0:
// all points) holding k of its points, weighed by w.
template <class Term>
double add_penalty_terms(const Settings& settings, double base, const int32_t* count, Term&& term) {
  if (!has_penalty_terms(settings)) return base;
  const ClassSlots& slots = settings.slots;
  const std::vector<double>& w = settings.pen_wt;
  double ctr = base;
  if (settings.MODE == 1) {
    ctr += term(0, count[0], w[0]);
  } else if (settings.MODE == 2) {
    // Classes in increasing order. A class without training points makes
    // its term 0/0, NaN, and the cost stays NaN whatever follows.
    const int32_t empty = slots.first_empty;
    for (int32_t s = 1; s <= slots.count(); ++s) {
      const int32_t c = slots.class_of[static_cast<std::size_t>(s)];
      if (empty != 0 && empty < c) break;
      ctr += term(c, count[s], w[static_cast<std::size_t>(c) - 1]);
    }
    if (empty != 0) ctr += term(empty, 0, w[static_cast<std::size_t>(empty) - 1]);
  } else if (settings.MODE == 3) {
    ctr += term(1, slots.of_class(count, 1), w[0]);
  }
  return ctr;
}
