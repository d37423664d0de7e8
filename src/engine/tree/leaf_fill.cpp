// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/bin.h"
#include "engine/tree/labelling.h"

// Fills a leaf's class slots, volume and label, leaving ctr untouched; bin.nb_c must already be
// set.
void fill_leaf(Bin& bin, const int32_t* counts, const double* weights, double volume, const Settings& settings) {
  sum_class_slots(bin.counts(), bin.weights(), counts, weights, nullptr, nullptr, bin.nb_c);
  bin.volume = volume;
  // Reads the bin's own weights, so the slots must be filled first.
  bin.label = new_leaf_label(bin.weights(), volume, settings);
}
