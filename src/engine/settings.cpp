// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/settings.h"

#include <string>
#include <utility>

#include "engine/failure.h"
#include "engine/rademacher_table.h"

// Builds the settings of one learning from a request, either from the class of each training point
// or from finished totals. The first form counts the classes and hands the totals to the second,
// which copies the options, spreads the penalty weights, and then derives the deviation table and
// class slots from the stored totals. Two helpers sum cut limits and make uniform weights.
Settings make_settings(const SettingsRequest& request, const int32_t* classes, std::size_t count) {
  if (request.nb_c < 1) fail("learning needs at least one class");
  if (count > static_cast<std::size_t>(INT32_MAX)) fail("learning takes at most 2147483647 training points");
  std::vector<int32_t> totals(static_cast<std::size_t>(request.nb_c) + 1, 0);
  totals[0] = static_cast<int32_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t c = classes[i];
    // Checked before c is used as an index into totals.
    if (c < 1 || c > request.nb_c) fail("training class " + std::to_string(c) + " lies outside 1..NB_C");
    ++totals[static_cast<std::size_t>(c)];
  }
  return make_settings(request, std::move(totals));
}

Settings make_settings(const SettingsRequest& request, std::vector<int32_t> class_totals) {
  if (request.nb_c < 1) fail("learning needs at least one class");
  if (class_totals.size() != static_cast<std::size_t>(request.nb_c) + 1) {
    fail_internal("class totals for another number of classes");
  }
  Settings settings;
  settings.DIM = request.dim;
  settings.NB_C = request.nb_c;
  settings.MODE = request.mode;
  settings.PENALTY = request.penalty;
  settings.cst_pen = request.cst_pen;
  settings.EMPTY_PEN = request.empty_pen;
  settings.exper_mode = request.exper_mode;
  settings.memory_limit = request.memory_limit;
  settings.memory_source = request.memory_source;

  const auto nb_c = static_cast<std::size_t>(request.nb_c);
  // class_totals is moved from here, so later steps read settings.NB_TRAIN.
  settings.NB_TRAIN = std::move(class_totals);

  // One weight is repeated for every class: {0.5} with three classes becomes {0.5, 0.5, 0.5}. For
  // other penalties pen_wt stays empty, whatever the request holds.
  if (request.penalty >= 2 && request.penalty <= 4) {
    if (request.pen_wt.size() == 1) {
      settings.pen_wt.assign(nb_c, request.pen_wt[0]);
    } else if (request.pen_wt.size() == nb_c) {
      settings.pen_wt = request.pen_wt;
    } else {
      fail("Number of penalty weights must be 1 or number of classes");
    }
  }
  if (request.penalty == 3) settings.rademacher_table = rademacher_deviations(settings.NB_TRAIN[0]);
  // Reads NB_C and NB_TRAIN, so both must be set by now.
  settings.index_classes();
  return settings;
}

// Sums in 64 bits and stops once past INT32_MAX, so the narrowing at the end loses nothing. Limits
// {3, 0, 2} give 5.
int32_t total_cuts(const std::vector<uint16_t>& max_cuts) {
  int64_t total = 0;
  for (uint16_t cuts : max_cuts) {
    total += cuts;
    if (total > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(total);
}

std::vector<double> equal_weights(std::size_t count) {
  return std::vector<double>(count, 1.0 / static_cast<double>(count));
}
