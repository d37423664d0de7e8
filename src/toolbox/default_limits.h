// SPDX-License-Identifier: GPL-3.0-or-later
// The cut limits of a default learning, for zelkor_fit and zelkor_cv alike.
// On data of at most 4 features, every feature's cuts are learned in full
// (the choices of default_grid.h). On wider data every feature takes a few
// cuts and a depth budget over all of them keeps the learning within a
// fixed allowance of work and memory, so that a default call's time is
// bounded on data of any width, and no feature is chosen outside the
// optimisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "toolbox/data.h"

// The most cuts a default gives a feature under a depth budget.
constexpr uint16_t kDefaultFeatureCuts = 4;

// The allowance of a default budget: point visits of its learning, as
// depth_budget_work counts them, and bytes it holds at the least, as
// depth_budget_bytes counts them on one thread. Fixed, so that the default
// is the same on every machine and for every thread count.
constexpr double kDefaultDepthWork = 2e9;
constexpr double kDefaultDepthBytes = 256.0 * 1024 * 1024;
// The least the full programme holds per resolution vector, for its side of
// the memory allowance: a cell's record at the least.
constexpr double kFullProgrammeBytesPerVector = 32;

// The budget of resolution vectors of the full programme's defaults on n
// points: min(1024, max(64, floor(1e7 / n))).
double resolution_vector_budget(std::size_t n);

// Per feature, its cuts under a budget: ceil(log2(k)) for a feature of k
// distinct finite values, at most kDefaultFeatureCuts, 0 for a constant one.
std::vector<uint16_t> default_feature_cuts(const DataMatrix& x);

// Whether the data are too wide for the full programme of the narrow
// defaults, which learns on at most 4 features: more features than that
// take cuts.
bool too_wide_for_full_programme(const std::vector<uint16_t>& cuts);

// kNoDepthBudget when the full programme of these cuts on the points
// (classes 0..num_classes-1) fits the allowance: n * prod(cuts + 1) point
// visits, and prod(cuts + 1) resolution vectors of 32 bytes; else the
// deepest budget whose work and least memory fit the allowance, at least 1.
int32_t default_max_depth(const std::vector<uint16_t>& cuts, const std::vector<int32_t>& classes,
                          std::size_t num_classes);

// One choice of cut limits.
struct CutLimits {
  std::vector<uint16_t> max_cuts;    // one per feature
  int32_t max_depth = kNoDepthBudget;
};

// zelkor_fit's default: on data of at most 4 features with cuts, of the
// choices default_cut_choices makes, the one on the most features up to 4,
// without a budget; on wider data, default_feature_cuts under
// default_max_depth.
CutLimits default_fit_limits(const DataMatrix& x, const std::vector<int32_t>& classes, std::size_t num_classes);

// zelkor_cv's default choices, the grid taking every pair of them: on data
// of at most 4 features with cuts, those of default_cut_choices without a
// budget; on wider data, default_feature_cuts under default_max_depth and
// the two budgets below it (down to 1).
struct GridLimits {
  std::vector<std::vector<uint16_t>> max_cuts;
  std::vector<int32_t> max_depths;
};
GridLimits default_grid_limits(const DataMatrix& x, const std::vector<int32_t>& classes, std::size_t num_classes);
