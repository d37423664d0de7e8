// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/bin.h"
#include "engine/tree/labelling.h"
#include "engine/tree/penalty_terms.h"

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

double with_penalty(const Settings& settings, double ctr, const int32_t* count, double volume) {
  return add_penalty_terms(settings, ctr, count,
                           [&](int32_t c, int32_t k, double w) { return penalty_term(settings, c, k, w, volume); });
}
