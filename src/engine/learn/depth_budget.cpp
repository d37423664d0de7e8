// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/depth_budget.h"

#include "engine/failure.h"
#include "engine/learn/worker_team.h"

bool depth_budget_binds(const std::vector<uint16_t>& max_cuts, int32_t max_depth) {
  return max_depth >= 0 && max_depth < total_cuts(max_cuts);
}

Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                        const LearningOptions& options, LearningCounters* counters) {
  if (!depth_budget_binds(max_cuts, max_depth)) {
    return learn(settings, points, max_cuts, weights, hooks, team, options, counters);
  }
  fail("learning under a depth budget is not built yet");
}

Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks,
                        const LearningOptions& options, LearningCounters* counters) {
  WorkerTeam team(options.threads > 0 ? options.threads : 1);
  return learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, team, options, counters);
}

std::size_t depth_budget_bytes(const Settings&, const std::vector<uint16_t>&, int32_t, std::size_t, int32_t) {
  return 0;
}

uint64_t depth_budget_work(const std::vector<uint16_t>&, int32_t, std::size_t) { return 0; }
