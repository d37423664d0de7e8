// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one learning: its sizes, mode, penalty kind and weights,
// constants, class totals and deviation table. A front end makes them once
// from validated options; learning and the tree queries only read them, so
// several learnings may run at once, each with its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/class_slots.h"

struct Settings {
  int32_t DIM = 0;
  int32_t NB_C = 1;
  std::vector<double> rademacher_table;  // NB_TRAIN[0] + 1 entries when PENALTY is 3
  int32_t exper_mode = 1;
  double cst_pen = 0.0;
  int32_t PENALTY = 0;
  double EMPTY_PEN = 0.0;         // the cost of an empty cell; MODE 3 with PENALTY 3 replaces it per level
  std::vector<double> pen_wt;     // NB_C weights, entry c - 1 for class c (PENALTY 2 to 4)
  std::vector<int32_t> NB_TRAIN;  // [0] all training points, [c] those of class c
  int32_t MODE = 0;
  ClassSlots slots;  // the classes with training points; see index_classes

  // Slots for the classes NB_TRAIN counts (every class when NB_TRAIN is
  // empty). make_settings calls it; settings filled by hand call it last.
  void index_classes() { slots = ClassSlots::for_totals(NB_C, NB_TRAIN); }
  // The most memory learning may hold, in bytes (see memory_budget.h);
  // memory_source names where it came from, for the message.
  std::size_t memory_limit = static_cast<std::size_t>(-1);
  std::string memory_source;
};

// What a front end has read and checked, before the totals are counted.
struct SettingsRequest {
  int32_t dim = 0;
  int32_t nb_c = 1;
  int32_t mode = 0;
  int32_t penalty = 0;
  double cst_pen = 0.0;
  double empty_pen = 0.0;
  std::vector<double> pen_wt;  // 1 value (for every class) or nb_c values; unused below PENALTY 2
  int32_t exper_mode = 1;
  std::size_t memory_limit = static_cast<std::size_t>(-1);
  std::string memory_source;
};

// The class totals of training classes 1..nb_c, with the deviation table
// when PENALTY is 3. A class outside 1..nb_c is an error.
Settings make_settings(const SettingsRequest& request, const int32_t* classes, std::size_t count);
// The same from totals counted already: [0] every training point, [c] those
// of class c, nb_c + 1 entries.
Settings make_settings(const SettingsRequest& request, std::vector<int32_t> class_totals);

// The sum of the cut limits: the number of levels above the finest
// (at most INT32_MAX, which no learning reaches).
int32_t total_cuts(const std::vector<uint16_t>& max_cuts);

// Every training point weighs 1/n unless the caller says otherwise.
std::vector<double> equal_weights(std::size_t count);
