// SPDX-License-Identifier: GPL-3.0-or-later
// The labelling rules of a bin, shared by its construction and by the
// finest level's relabelling. Weights are a bin's slot array (see
// ClassSlots); labels are classes.
#pragma once

#include <cstdint>

#include "engine/class_slots.h"

// MODE 3: class 2 where the cell's volume outweighs its class-1 weight.
inline int16_t volume_label(double volume, const double* weights, const ClassSlots& slots) {
  return volume > slots.of_class(weights, 1) ? 2 : 1;
}

// The first of the classes 1..NB_C with the largest weight, by one scan of
// every class in increasing order, a class without points weighing 0. Of
// those, only the first one above class 1 can ever win: any later one ties
// with it.
inline int16_t heaviest_class(const double* weights, const ClassSlots& slots) {
  double best_weight = slots.of_class(weights, 1);
  int32_t best_class = 1;
  int32_t empty = slots.first_empty_above_1;
  const int32_t last_slot = slots.count();
  for (int32_t s = slots.slot_of[1] != 0 ? 2 : 1; s <= last_slot; ++s) {
    const int32_t c = slots.class_of[static_cast<std::size_t>(s)];
    if (empty != 0 && empty < c) {
      if (0.0 > best_weight) {
        best_weight = 0.0;
        best_class = empty;
      }
      empty = 0;
    }
    if (weights[s] > best_weight) {
      best_weight = weights[s];
      best_class = c;
    }
  }
  if (empty != 0 && 0.0 > best_weight) best_class = empty;
  return static_cast<int16_t>(best_class);
}
