// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/bin.h"
#include "engine/tree/labelling.h"

// Unlabelled when the total weight is not positive. Otherwise some class
// weighs more than zero, so the heaviest class is the first one whose
// weight beats zero and every weight before it.
int16_t new_leaf_label(const double* weights, double volume, const Settings& settings) {
  if (settings.MODE == 3) return volume_label(volume, weights, settings.slots);
  return weights[0] > 0.0 ? heaviest_class(weights, settings.slots) : int16_t{-1};
}

void fill_leaf(Bin& bin, const int32_t* counts, const double* weights, double volume, const Settings& settings) {
  sum_class_slots(bin.counts(), bin.weights(), counts, weights, nullptr, nullptr, bin.nb_c);
  bin.volume = volume;
  bin.label = new_leaf_label(bin.weights(), volume, settings);
}
