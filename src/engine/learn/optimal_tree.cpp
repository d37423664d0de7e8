// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/optimal_tree.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "engine/cells/dictionary.h"
#include "engine/cells/packed_key.h"
#include "engine/failure.h"
#include "engine/learn/bottom_up.h"
#include "engine/learn/learning_context.h"
#include "engine/learn/listing.h"
#include "engine/learn/tree_copy.h"
#include "engine/learn/packed_bottom_up.h"
#include "engine/memory_budget.h"
#include "engine/point_weights.h"

// Level sizes, ranks and listing places are 32-bit; more points than that
// could not be told apart.
void check_learning_request(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                            const PointWeights& weights) {
  if (points.size() == 0) fail("learning needs at least one training point");
  if (points.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail("learning takes fewer than 2147483647 training points");
  }
  if (points.dim != settings.DIM || max_cuts.size() != static_cast<std::size_t>(settings.DIM)) {
    fail("learning needs DIM coordinates and DIM cut limits");
  }
  if (weights.size() != points.size()) fail("learning needs one weight per training point");
  if (settings.NB_TRAIN.size() != static_cast<std::size_t>(settings.NB_C) + 1 ||
      static_cast<std::size_t>(settings.NB_TRAIN[0]) != points.size()) {
    fail("the settings were made for another training set");
  }
}

namespace {

// Cells are told apart by their resolution vectors and positions; past
// 2^64 resolution vectors no count of them fits a 64-bit word.
void check_request(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                   const PointWeights& weights) {
  check_learning_request(settings, points, max_cuts, weights);
  uint64_t vectors = 1;
  for (uint16_t cuts : max_cuts) {
    if (vectors > std::numeric_limits<uint64_t>::max() / (uint64_t{cuts} + 1)) {
      fail("max_cuts allows more than 2^64 resolution vectors (prod(max_cuts + 1)); lower max_cuts");
    }
    vectors *= uint64_t{cuts} + 1;
  }
}

template <int W>
Bin* run_packed(const LearningContext& learning, const KeyLayout& layout, const PointSet& points,
                const std::vector<uint16_t>& max_cuts, const PointWeights& weights,
                LearningCounters* counters) {
  const PackedKeys<W> keys(layout);
  PackedBottomUp<W> learner(keys, learning);
  return learner.run(points, max_cuts, weights, counters);
}

// What learning needs at the least: while level j + 1 is formed, for each
// cell of levels j and j + 1, its key, its classes' counts and weights and
// its cost; and on the packed path, what each level up to j kept of each of
// its cells (the halves it was made of and of its cut), charged until the
// tree is made. Far less than learning takes, so that a call refused here
// could never have ended.
std::size_t least_learning_bytes(const Settings& settings, const std::vector<uint16_t>& max_cuts, bool packed) {
  const std::vector<uint64_t> cells = fewest_cells_per_level(max_cuts);
  const int32_t words = std::min(KeyLayout(max_cuts).words(), 4);
  const uint64_t place = sizeof(uint64_t) * static_cast<uint64_t>(words) +
                         settings.slots.size() * (sizeof(int32_t) + sizeof(double)) + sizeof(double);
  const bool keeps_choices = packed && KeyLayout(max_cuts).words() <= 4;
  const uint64_t kept_per_cell = keeps_choices ? LevelChoices::kBytesPerCell : 0;
  const uint64_t most = std::numeric_limits<std::size_t>::max();
  uint64_t least = 0;
  uint64_t kept = 0;  // by the levels above the finest up to j
  for (std::size_t j = 0; j + 1 < cells.size(); ++j) {
    if (j > 0) {
      if (cells[j] > (most - kept) / std::max<uint64_t>(kept_per_cell, 1)) return static_cast<std::size_t>(most);
      kept += cells[j] * kept_per_cell;
    }
    if (cells[j] > most / place || cells[j + 1] > most / place) return static_cast<std::size_t>(most);
    const uint64_t current = cells[j] * place;
    const uint64_t next = cells[j + 1] * place;
    if (current > most - next || current + next > most - kept) return static_cast<std::size_t>(most);
    least = std::max(least, kept + current + next);
  }
  return static_cast<std::size_t>(least);
}

bool takes_packed_path(const LearningOptions& options, const std::vector<uint16_t>& max_cuts) {
  return options.path == LearningPath::packed && KeyLayout(max_cuts).words() <= 4;
}

Bin* build_on_team(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                   const PointWeights& weights, BinPool& pool, const Hooks& hooks,
                   const LearningOptions& options, LearningCounters* counters, WorkerTeam& team) {
  const bool packed = takes_packed_path(options, max_cuts);
  const WorkerTeam::Watch watch(team, hooks);
  pool.add_lanes(static_cast<std::size_t>(team.size()));
  const LearningContext learning{settings, hooks, pool, team, options.task_cells > 0 ? options.task_cells : 1,
                                 pool.budget()};
  checkpoint(learning, least_learning_bytes(settings, max_cuts, packed));
  if (packed) {
    const KeyLayout layout(max_cuts);
    switch (layout.words()) {
      case 1:
        return run_packed<1>(learning, layout, points, max_cuts, weights, counters);
      case 2:
        return run_packed<2>(learning, layout, points, max_cuts, weights, counters);
      case 3:
        return run_packed<3>(learning, layout, points, max_cuts, weights, counters);
      case 4:
        return run_packed<4>(learning, layout, points, max_cuts, weights, counters);
      default:
        break;  // keys this long: the plain path handles any size
    }
  }
  const CellKeys keys(max_cuts);
  BottomUp<CellKeys> learner(keys, learning);
  return learner.run(points, max_cuts, weights, counters);
}

// The team for a request that passes the checks: the plain path takes one
// worker.
int32_t team_size(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                  const PointWeights& weights, const LearningOptions& options) {
  check_request(settings, points, max_cuts, weights);
  if (options.threads < 1) fail("learning needs at least one thread");
  return takes_packed_path(options, max_cuts) ? options.threads : 1;
}

}  // namespace

Bin* build_optimal_tree(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        const PointWeights& weights, BinPool& pool, const Hooks& hooks,
                        const LearningOptions& options, LearningCounters* counters) {
  WorkerTeam team(team_size(settings, points, max_cuts, weights, options));
  return build_on_team(settings, points, max_cuts, weights, pool, hooks, options, counters, team);
}

namespace {

Tree learn_with(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                const PointWeights& weights, const Hooks& hooks, const LearningOptions& options,
                LearningCounters* counters, WorkerTeam* callers_team) {
  try {
    MemoryBudget budget(settings.memory_limit, settings.memory_source);
    BinPool pool(settings, &budget);
    std::unique_ptr<WorkerTeam> own_team;
    if (callers_team == nullptr) {
      own_team = std::make_unique<WorkerTeam>(team_size(settings, points, max_cuts, weights, options));
    } else {
      check_request(settings, points, max_cuts, weights);
    }
    WorkerTeam& team = callers_team != nullptr ? *callers_team : *own_team;
    const WorkerTeam::Watch watch(team, hooks);
    Bin* root = build_on_team(settings, points, max_cuts, weights, pool, hooks, options, counters, team);
    const std::size_t nodes = 2 * static_cast<std::size_t>(root->nb_leaves) - 1;
    const BudgetCharge tree_charge(budget, nodes * (sizeof(TreeNode) + settings.slots.size() * (sizeof(double) + sizeof(int32_t))));
    const auto start = std::chrono::steady_clock::now();
    Tree tree = copy_tree(*root, settings.slots, team);
    if (counters != nullptr) counters->seconds.copying = seconds_since(start);
    if (counters != nullptr) {
      counters->peak_live_bins = pool.peak_live();
      counters->bin_record_bytes = pool.record_bytes();
      counters->pool_reserved_bytes = pool.reserved_bytes();
    }
    return tree;  // the pool's blocks go with it, bins and all, without a walk over the holds
  } catch (const Failure& failure) {
    if (failure.internal()) hooks.print(Channel::standard_error, failure.what());
    throw;
  }
}

}  // namespace

Tree learn(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
           const PointWeights& weights, const Hooks& hooks, const LearningOptions& options,
           LearningCounters* counters) {
  return learn_with(settings, points, max_cuts, weights, hooks, options, counters, nullptr);
}

Tree learn(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
           const PointWeights& weights, const Hooks& hooks, WorkerTeam& team, const LearningOptions& options,
           LearningCounters* counters) {
  return learn_with(settings, points, max_cuts, weights, hooks, options, counters, &team);
}
