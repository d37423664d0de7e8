// Learning: the optimal dyadic decision tree, found bottom-up from the
// finest cells to the whole cube.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/point_set.h"
#include "engine/tree/bin_pool.h"

// Called at the start of every level when exper_mode is not 1, with the
// depth of the cells being formed and the size of the level being merged.
using LevelProgress = void (*)(int32_t depth, int32_t dictionary_size);

enum class LearningPath {
  packed,  // cells packed into words, the shortcuts that keep every decision (the default)
  plain,   // plain cells and AVL lookups only: the reference for tests
};

struct LearningCounters {
  std::vector<int32_t> level_sizes;  // entries of each level, finest first
  int64_t merge_steps = 0;
};

// The root of the optimal tree, with one hold for the caller. The points
// must be non-empty, with coordinates in [0, 1] and classes 1..NB_C.
Bin* build_optimal_tree(const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        const std::vector<double>& weights, BinPool& pool, LevelProgress progress,
                        LearningPath path = LearningPath::packed, LearningCounters* counters = nullptr);
