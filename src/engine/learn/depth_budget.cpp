// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/depth_budget.h"

#include <algorithm>
#include <chrono>

#include "engine/failure.h"
#include "engine/learn/budget_levels.h"
#include "engine/learn/budget_tree.h"
#include "engine/learn/learning_context.h"
#include "engine/learn/worker_team.h"
#include "engine/memory_budget.h"

namespace {

// The dimensions a budget can cut along, and the most cuts along each.
struct BudgetedDims {
  std::vector<int32_t> dims;
  std::vector<int32_t> caps;
};

BudgetedDims budgeted_dims(const std::vector<uint16_t>& max_cuts, int32_t max_depth) {
  BudgetedDims cut;
  for (std::size_t d = 0; d < max_cuts.size(); ++d) {
    if (max_cuts[d] == 0) continue;
    cut.dims.push_back(static_cast<int32_t>(d));
    cut.caps.push_back(std::min<int32_t>(max_cuts[d], max_depth));
  }
  return cut;
}

uint64_t least_bytes(const ResolutionVectors& vectors, const Settings& settings, std::size_t count, int32_t threads) {
  const uint64_t input =
      saturating_multiply(count, sizeof(int32_t) + sizeof(double) + sizeof(uint16_t) * static_cast<uint64_t>(vectors.dims()));
  const uint64_t scratch = saturating_multiply(static_cast<uint64_t>(std::max(threads, 1)),
                                               BudgetLevels::scratch_bytes(vectors, count, settings.slots.size()));
  return saturating_add(saturating_add(BudgetLevels::table_bytes(vectors), input), scratch);
}

std::size_t as_size(uint64_t bytes) {
  return bytes > static_cast<uint64_t>(static_cast<std::size_t>(-1)) ? static_cast<std::size_t>(-1)
                                                                      : static_cast<std::size_t>(bytes);
}

}  // namespace

bool depth_budget_binds(const std::vector<uint16_t>& max_cuts, int32_t max_depth) {
  return max_depth >= 0 && max_depth < total_cuts(max_cuts);
}

std::size_t depth_budget_bytes(const Settings& settings, const std::vector<uint16_t>& max_cuts, int32_t max_depth,
                               std::size_t count, int32_t threads) {
  if (!depth_budget_binds(max_cuts, max_depth)) return 0;
  if (max_depth > kMostBudgetedDepth) return static_cast<std::size_t>(-1);
  const BudgetedDims cut = budgeted_dims(max_cuts, max_depth);
  return as_size(least_bytes(ResolutionVectors(cut.caps, max_depth), settings, count, threads));
}

uint64_t depth_budget_work(const std::vector<uint16_t>& max_cuts, int32_t max_depth, std::size_t count) {
  if (!depth_budget_binds(max_cuts, max_depth)) return 0;
  if (max_depth > kMostBudgetedDepth) return static_cast<uint64_t>(-1);
  const BudgetedDims cut = budgeted_dims(max_cuts, max_depth);
  const ResolutionVectors vectors(cut.caps, max_depth);
  uint64_t visits = 0;
  for (int32_t k = 0; k <= max_depth; ++k) visits = saturating_add(visits, saturating_multiply(vectors.count(k), count));
  return visits;
}

Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                        const LearningOptions& options, LearningCounters* counters) {
  if (!depth_budget_binds(max_cuts, max_depth)) {
    return learn(settings, points, max_cuts, weights, hooks, team, options, counters);
  }
  try {
    check_learning_request(settings, points, max_cuts, weights);
    if (max_depth > kMostBudgetedDepth) {
      fail("a depth budget that binds takes at most " + std::to_string(kMostBudgetedDepth) +
           " cuts on a path; lower max_depth");
    }
    MemoryBudget budget(settings.memory_limit, settings.memory_source,
                        "use fewer training points, or lower max_depth or max_cuts");
    const BudgetedDims cut = budgeted_dims(max_cuts, max_depth);
    const ResolutionVectors vectors(cut.caps, max_depth);
    budget.require(as_size(least_bytes(vectors, settings, points.size(), team.size())));
    const WorkerTeam::Watch watch(team, hooks);
    hooks.check_interrupt();

    const auto start = std::chrono::steady_clock::now();
    const BudgetPoints budget_points(points, weights, cut.dims, vectors, settings);
    BudgetLevels levels(settings, vectors, budget);
    levels.count(budget_points, team);
    const auto counted = std::chrono::steady_clock::now();
    levels.choose(team);
    const auto chosen = std::chrono::steady_clock::now();
    Tree tree = make_budget_tree(levels, budget_points, settings);
    if (counters != nullptr) {
      using Seconds = std::chrono::duration<double>;
      counters->seconds.finest = Seconds(counted - start).count();
      counters->seconds.merging = Seconds(chosen - counted).count();
      counters->seconds.making = Seconds(std::chrono::steady_clock::now() - chosen).count();
    }
    return tree;
  } catch (const Failure& failure) {
    if (failure.internal()) hooks.print(Channel::standard_error, failure.what());
    throw;
  }
}

Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks,
                        const LearningOptions& options, LearningCounters* counters) {
  if (options.threads < 1) fail("learning needs at least one thread");
  WorkerTeam team(options.threads);
  return learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, team, options, counters);
}
