// SPDX-License-Identifier: GPL-3.0-or-later
// Cross-validation over a grid of settings: every (setting, fold) learning
// of the grid, run on a pool of threads. Host-free: the workers only learn
// and classify; progress and captured engine text reach the caller through
// callbacks made on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

// One setting of the grid, as zelkor_mex('fit') takes it.
struct GridSetting {
  int32_t mode = 1;
  int32_t penalty = 2;
  std::vector<double> pen_wt;      // nb_c values
  double leaf_cost = 0.0;
  std::vector<uint16_t> max_cuts;  // one per feature
  int32_t max_depth = kNoDepthBudget;  // the most cuts on any path over all features
};

struct CrossValidationData {
  int32_t dim = 0;
  int32_t nb_c = 1;
  std::vector<double> coords;    // dim per point, point after point, in [0, 1]
  std::vector<int32_t> classes;  // 1..nb_c
  std::vector<double> weights;   // one per point, or empty: 1/n_train each in learning, 1 each when measuring
  std::vector<int32_t> folds;    // 0..nb_folds-1 per point
  int32_t nb_folds = 0;
};

struct GridOutcome {
  // settings x folds, setting after setting: the weighted share of the
  // held-out points predicted wrongly, and the tree's leaves.
  std::vector<double> fold_error;
  std::vector<int32_t> leaves;
};

struct GridRunOptions {
  int32_t threads = 1;
  double progress_seconds = 10.0;  // at most this long between progress calls; 0: none
  // Called on the calling thread, with the learnings done and the total.
  std::function<void(std::size_t done, std::size_t total, double seconds)> progress;
  // What the engine printed, in task order, handed over after the workers stop.
  std::function<void(const std::string& text)> engine_text;
  // Asked on the calling thread a few times a second; true stops every
  // learning at its next check, and the grid ends with the interrupt.
  std::function<bool()> interrupted;
  // The memory all the learnings running at once may hold together.
  std::size_t memory_limit = static_cast<std::size_t>(-1);
  std::string memory_source;
};

// The SettingsRequest zelkor_mex('fit') makes for a setting.
SettingsRequest request_of(const GridSetting& setting, int32_t dim, int32_t nb_c);

// Runs every learning of the grid. A failure of any learning (the engine's
// Failure, std::bad_alloc, anything) stops the workers from starting more;
// once all have stopped, the failure of the lowest-numbered task is thrown
// here. Results are the same for every thread count.
GridOutcome run_grid(const CrossValidationData& data, const std::vector<GridSetting>& grid,
                     const GridRunOptions& options);
