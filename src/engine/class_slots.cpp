// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/class_slots.h"

// Gives each class with training points the next slot, in increasing class order; the others keep
// slot 0. With nb_train {5, 2, 0, 3}, class 1 gets slot 1, class 3 slot 2, and first_empty is 2.
ClassSlots ClassSlots::for_totals(int32_t nb_c, const std::vector<int32_t>& nb_train) {
  ClassSlots slots;
  slots.class_of.push_back(0);
  slots.slot_of.assign(static_cast<std::size_t>(nb_c) + 1, 0);
  for (int32_t c = 1; c <= nb_c; ++c) {
    const bool empty = !nb_train.empty() && nb_train[static_cast<std::size_t>(c)] == 0;
    if (empty) {
      if (slots.first_empty == 0) slots.first_empty = c;
      if (c > 1 && slots.first_empty_above_1 == 0) slots.first_empty_above_1 = c;
      continue;
    }
    slots.slot_of[static_cast<std::size_t>(c)] = slots.count() + 1;
    slots.class_of.push_back(c);
  }
  return slots;
}
