// Learning: the optimal dyadic decision tree, found bottom-up from the
// finest cells to the whole cube.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/point_set.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"
#include "engine/tree/tree.h"

enum class LearningPath {
  packed,  // cells packed into words, the shortcuts that keep every decision (the default)
  plain,   // plain cells and AVL lookups only: the reference for tests
};

// What a learning did, for tests and the benchmark.
struct LearningCounters {
  std::vector<int32_t> level_sizes;  // entries of each level, finest first
  std::vector<double> empty_pens;    // the cost of an empty cell while each level above the finest was formed
  int64_t merge_steps = 0;
  std::size_t peak_live_bins = 0;
  std::size_t bin_record_bytes = 0;
  std::size_t pool_reserved_bytes = 0;
};

// The optimal tree for the training points (coordinates in [0, 1], classes
// 1..NB_C, one weight each) under settings, with at most max_cuts[d] cuts
// along dimension d on any path. Progress lines and the diagnostics of
// internal failures go to hooks. A bad request (no points, sizes that
// disagree) is refused with a Failure.
Tree learn(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
           const std::vector<double>& weights, const Hooks& hooks, LearningPath path = LearningPath::packed,
           LearningCounters* counters = nullptr);

// The same learning over the caller's pool: the root's bin, with one hold
// for the caller. For tests that look at the bins themselves.
Bin* build_optimal_tree(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        const std::vector<double>& weights, BinPool& pool, const Hooks& hooks,
                        LearningPath path = LearningPath::packed, LearningCounters* counters = nullptr);
