// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/bin.h"
#include "engine/tree/labelling.h"
#include "engine/tree/penalty.h"

int16_t label_of_weights(const double* weights, double volume, const Settings& settings) {
  return settings.MODE == 3 ? volume_label(volume, weights, settings.slots) : heaviest_class(weights, settings.slots);
}

void Bin::update_label(const Settings& settings) { label = label_of_weights(weights(), volume, settings); }

void Bin::compute_ctr(const Settings& settings, const Hooks& hooks) {
  if (nb_leaves > 1) hooks.print(Channel::standard_error, "Warning: should not call compute_ctr() on a composite bin\n");
  ctr = leaf_cost(settings, counts(), weights(), label, volume);
}

// Every quotient, square and square root is formed in double precision in
// the order written: the last bits of a cost decide ties in learning.
double leaf_cost(const Settings& settings, const int32_t* count, const double* weight, int16_t label, double volume) {
  return with_penalty(settings, settings.cst_pen + leaf_loss(settings, weight, label, volume), count, volume);
}

double leaf_loss(const Settings& settings, const double* weight, int16_t label, double volume) {
  const ClassSlots& slots = settings.slots;
  if (settings.MODE == 3) return label == 1 ? volume - slots.of_class(weight, 1) : 0.0;
  return label == -1 ? weight[0] : weight[0] - slots.of_class(weight, label);
}

double with_penalty(const Settings& settings, double ctr, const int32_t* count, double volume) {
  const ClassSlots& slots = settings.slots;
  const int32_t penalty = settings.PENALTY;
  if (penalty < 2 || penalty > 4 || (penalty == 4 && settings.MODE != 3)) return ctr;
  const std::vector<double>& w = settings.pen_wt;
  // The term of class c (0: all points) holding k of its points.
  const auto term = [&](int32_t c, int32_t k, double weight_of_term) {
    const double n = static_cast<double>(settings.NB_TRAIN[static_cast<std::size_t>(c)]);
    return weighted_penalty(penalty, weight_of_term, k, n, volume, settings.rademacher_table);
  };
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
