// SPDX-License-Identifier: GPL-3.0-or-later
// Learning: the optimal dyadic decision tree, found bottom-up from the
// finest cells to the whole cube.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"
#include "engine/tree/tree.h"

class WorkerTeam;

enum class LearningPath {
  packed,  // cells packed into words, the shortcuts that keep every decision (the default)
  plain,   // plain cells and AVL lookups only: the reference for tests
};

// How to learn; the tree learned is the same, to the last bit, whatever
// they say.
struct LearningOptions {
  LearningOptions() = default;
  LearningOptions(LearningPath learning_path) : path(learning_path) {}  // NOLINT: a path alone reads as before

  LearningPath path = LearningPath::packed;
  // Threads learning shares its work out to, the caller's among them. The
  // plain path takes one.
  int32_t threads = 1;
  // The fewest cells worth a task of their own. Tests set 1 to split even
  // levels smaller than the number of threads.
  int32_t task_cells = 1024;
};

// What a learning did, for tests and the benchmark.
struct LearningCounters {
  std::vector<int32_t> level_sizes;  // entries of each level, finest first
  std::vector<double> empty_pens;    // the cost of an empty cell while each level above the finest was formed
  int64_t merge_steps = 0;
  std::size_t peak_live_bins = 0;
  std::size_t bin_record_bytes = 0;
  std::size_t pool_reserved_bytes = 0;
  // Wall-clock time of the packed path's stages, for the benchmark: the
  // finest level (its listing included), the merges, the listings of the
  // levels above, and of all listings the insertions, which stay on one
  // thread (on a team, the merges' time covers the insertions made beside
  // them); then the making of the tree's bins from what the levels kept,
  // and the copy of the tree learned.
  struct Seconds {
    double finest = 0.0;
    double merging = 0.0;
    double listing = 0.0;
    double inserting = 0.0;
    double making = 0.0;
    double copying = 0.0;
  } seconds;
};

// The optimal tree for the training points (coordinates in [0, 1], classes
// 1..NB_C, one weight each) under settings, with at most max_cuts[d] cuts
// along dimension d on any path. Progress lines and the diagnostics of
// internal failures go to hooks. A bad request (no points, sizes that
// disagree) is refused with a Failure.
Tree learn(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
           const PointWeights& weights, const Hooks& hooks, const LearningOptions& options = {},
           LearningCounters* counters = nullptr);

// The same on the caller's team, whatever options.threads says: a call
// that has threads for its other parts as well starts them once.
Tree learn(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
           const PointWeights& weights, const Hooks& hooks, WorkerTeam& team, const LearningOptions& options = {},
           LearningCounters* counters = nullptr);

// Refuses a request learning cannot take: no points, more than 32-bit
// counts hold, sizes that disagree with each other or with the settings.
void check_learning_request(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                            const PointWeights& weights);

// The same learning over the caller's pool: the root's bin, with one hold
// for the caller. For tests that look at the bins themselves.
Bin* build_optimal_tree(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        const PointWeights& weights, BinPool& pool, const Hooks& hooks,
                        const LearningOptions& options = {}, LearningCounters* counters = nullptr);
