// SPDX-License-Identifier: GPL-3.0-or-later
// Which classes a learning keeps counts and weights for. A class without a
// training point would only ever add zeros to them, so it gets no slot: a
// cell's arrays hold slot 0 for all its points, then one slot per class that
// has training points, in increasing class order. Learning's cost and
// memory then follow the classes present, not the largest label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ClassSlots {
  std::vector<int32_t> class_of;  // [s]: the class of slot s = 1..count(); [0] = 0
  std::vector<int32_t> slot_of;   // [c]: the slot of class c = 1..NB_C, 0 for a class without points
  int32_t first_empty = 0;        // the lowest class without points, 0 when every class has some
  int32_t first_empty_above_1 = 0;  // the same among classes 2..NB_C

  // Slots for classes 1..nb_c, those with a zero total left out; with no
  // totals at all, every class gets one.
  static ClassSlots for_totals(int32_t nb_c, const std::vector<int32_t>& nb_train);

  int32_t count() const { return static_cast<int32_t>(class_of.size()) - 1; }
  std::size_t size() const { return class_of.size(); }  // slots, slot 0 included

  // What a slot array holds for class c: an empty class counts 0.
  template <class T>
  T of_class(const T* values, int32_t c) const {
    const int32_t s = slot_of[static_cast<std::size_t>(c)];
    return s == 0 ? T(0) : values[s];
  }
};
