// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/depth_budget.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "engine/failure.h"
#include "engine/learn/budget_levels.h"
#include "engine/learn/budget_tree.h"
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

uint64_t least_bytes(const ResolutionVectors& vectors, const Settings& settings, std::size_t count, int32_t threads,
                     bool several) {
  const uint64_t input =
      saturating_multiply(count, sizeof(int32_t) + sizeof(double) + sizeof(uint16_t) * static_cast<uint64_t>(vectors.dims()));
  const uint64_t scratch = saturating_multiply(static_cast<uint64_t>(std::max(threads, 1)),
                                               BudgetLevels::scratch_bytes(vectors, count, settings.slots.size()));
  return saturating_add(saturating_add(BudgetLevels::table_bytes(vectors, settings, several), input), scratch);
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
  return as_size(least_bytes(ResolutionVectors(cut.caps, max_depth), settings, count, threads, false));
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

namespace {

// Penalties that can share one counting: the same mode, classes and totals.
void check_alike(const std::vector<const Settings*>& each) {
  for (const Settings* settings : each) {
    if (settings->MODE != each[0]->MODE || settings->DIM != each[0]->DIM || settings->NB_C != each[0]->NB_C ||
        settings->NB_TRAIN != each[0]->NB_TRAIN) {
      fail("learnings that share their counting need the same mode, classes and training set");
    }
  }
}

std::vector<Tree> learn_each(const std::vector<const Settings*>& each, const PointSet& points,
                             const std::vector<uint16_t>& max_cuts, int32_t max_depth, const PointWeights& weights,
                             const Hooks& hooks, WorkerTeam& team, LearningCounters* counters) {
  const Settings& first = *each[0];
  check_learning_request(first, points, max_cuts, weights);
  check_alike(each);
  if (max_depth > kMostBudgetedDepth) {
    fail("a depth budget that binds takes at most " + std::to_string(kMostBudgetedDepth) +
         " cuts on a path; lower max_depth");
  }
  MemoryBudget budget(first.memory_limit, first.memory_source,
                      "use fewer training points, or lower max_depth or max_cuts");
  const BudgetedDims cut = budgeted_dims(max_cuts, max_depth);
  const ResolutionVectors vectors(cut.caps, max_depth);
  const bool several = each.size() > 1;
  budget.require(as_size(least_bytes(vectors, first, points.size(), team.size(), several)));
  const WorkerTeam::Watch watch(team, hooks);
  hooks.check_interrupt();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const BudgetPoints budget_points(points, weights, cut.dims, vectors, first);
  BudgetLevels levels(first, vectors, budget, several);
  levels.count(budget_points, team);
  const auto counted = Clock::now();
  std::vector<Tree> trees;
  for (const Settings* settings : each) {
    if (several) levels.price(*settings, team);
    levels.choose(team);
    trees.push_back(make_budget_tree(levels, budget_points, *settings));
  }
  if (counters != nullptr) {
    counters->seconds.finest = std::chrono::duration<double>(counted - start).count();
    counters->seconds.merging = std::chrono::duration<double>(Clock::now() - counted).count();
  }
  return trees;
}

}  // namespace

Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                        const LearningOptions& options, LearningCounters* counters) {
  if (!depth_budget_binds(max_cuts, max_depth)) {
    return learn(settings, points, max_cuts, weights, hooks, team, options, counters);
  }
  try {
    return std::move(learn_each({&settings}, points, max_cuts, max_depth, weights, hooks, team, counters)[0]);
  } catch (const Failure& failure) {
    if (failure.internal()) hooks.print(Channel::standard_error, failure.what());
    throw;
  }
}

std::vector<Tree> learn_each_within_depth(const std::vector<const Settings*>& each, const PointSet& points,
                                          const std::vector<uint16_t>& max_cuts, int32_t max_depth,
                                          const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                                          const LearningOptions& options) {
  std::vector<Tree> trees;
  if (each.empty()) return trees;
  if (!depth_budget_binds(max_cuts, max_depth)) {
    for (const Settings* settings : each) trees.push_back(learn(*settings, points, max_cuts, weights, hooks, team, options));
    return trees;
  }
  try {
    return learn_each(each, points, max_cuts, max_depth, weights, hooks, team, nullptr);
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
