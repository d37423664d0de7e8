// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/kept_choices.h"

#include <algorithm>

#include "engine/failure.h"
#include "engine/memory_budget.h"

namespace {

// A node's cost and leaves, beside it: its parent reads them there rather
// than in its bin.
struct NodeCost {
  double ctr;
  int32_t leaves;
};

// The tree's nodes on each level, in rank order, from the top down: each
// node's cut halves are nodes of the level below, and each node but the
// root has one parent.
std::vector<std::vector<uint32_t>> tree_nodes(const std::vector<LevelChoices>& above) {
  const std::size_t top = above.size();
  std::vector<std::vector<uint32_t>> nodes(top + 1);
  nodes[top].push_back(0);
  for (std::size_t l = top; l > 0; --l) {
    const LevelChoices& level = above[l - 1];
    std::vector<uint32_t>& below = nodes[l - 1];
    for (uint32_t r : nodes[l]) {
      if (level.cut[r] == LevelChoices::kLeaf) continue;
      below.push_back(level.cut_child[r]);
      if (level.cut_other[r] != LevelChoices::kNone) below.push_back(level.cut_other[r]);
    }
    std::sort(below.begin(), below.end());
  }
  return nodes;
}

// each(i, worker) for i = 0 .. n-1, in blocks of at least least on the team.
template <class Each>
void by_blocks(WorkerTeam& team, std::size_t n, std::size_t least, Each&& each) {
  const int32_t blocks = task_count(team, n, least);
  team.run(blocks, [&](int32_t b, int32_t worker) {
    const std::size_t end = task_begin(n, blocks, b + 1);
    for (std::size_t i = task_begin(n, blocks, b); i < end; ++i) each(i, worker);
  });
}

}  // namespace

Bin* make_kept_tree(const FinestSums& finest, const std::vector<LevelChoices>& above,
                    const std::vector<int32_t>& dimension, const Settings& settings, const Hooks& hooks,
                    BinPool& pool, WorkerTeam& team) {
  const std::size_t top = above.size();
  if ((top == 0 ? finest.size : above.back().size()) != 1) fail_internal("Uh-Oh\n");
  const std::size_t slots = finest.slots;
  std::size_t most = 0;
  for (const LevelChoices& level : above) most = std::max(most, level.size());
  // Two levels' class slots, summed again for every cell: a level's cells
  // are read in stream order, as when they were made, which costs less
  // than finding the few the tree needs.
  const std::size_t bytes = 2 * most * slots * (sizeof(int32_t) + sizeof(double));
  const BudgetCharge charge = pool.budget() == nullptr ? BudgetCharge() : BudgetCharge(*pool.budget(), bytes);
  const std::vector<std::vector<uint32_t>> nodes = tree_nodes(above);
  const std::vector<int32_t> zero_counts(slots, 0);
  const std::vector<double> zero_weights(slots, 0.0);

  // The nodes of one level, their bins and costs in the order of nodes[l].
  // The tasks' lines, if any, come out in order.
  std::vector<Bin*> bins_below, bins;
  std::vector<NodeCost> costs_below, costs;
  const auto make_nodes = [&](std::size_t l, auto&& make) {
    const std::vector<uint32_t>& level_nodes = nodes[l];
    const std::size_t n = level_nodes.size();
    bins.resize(n);
    costs.resize(n);
    const int32_t tasks = task_count(team, n, std::size_t{1} << 12);
    TaskOutput output(hooks, tasks);
    team.run(tasks, [&](int32_t t, int32_t worker) {
      BinLane& lane = pool.lane(static_cast<std::size_t>(worker));
      const std::size_t end = task_begin(n, tasks, t + 1);
      for (std::size_t i = task_begin(n, tasks, t); i < end; ++i) {
        Bin* bin = make(level_nodes[i], lane, output.hooks(t), costs[i]);
        // Every node but the root is held by its parent alone.
        bin->Npoint = l == top ? 0 : 1;
        bins[i] = bin;
      }
    });
    output.print();
    bins_below.swap(bins);
    costs_below.swap(costs);
  };
  // The node of the level below at rank r.
  const auto below_at = [&](std::size_t l, uint32_t r) {
    const std::vector<uint32_t>& level_nodes = nodes[l - 1];
    return static_cast<std::size_t>(std::lower_bound(level_nodes.begin(), level_nodes.end(), r) -
                                    level_nodes.begin());
  };

  // The finest level's nodes, as build_finest_packed_level made their bins.
  make_nodes(0, [&](uint32_t r, BinLane& lane, const Hooks& task_hooks, NodeCost& cost) {
    Bin* bin = lane.make(zero_counts.data(), zero_weights.data(), finest.volume);
    std::copy(finest.counts.data() + r * slots, finest.counts.data() + (r + 1) * slots, bin->counts());
    std::copy(finest.weights.data() + r * slots, finest.weights.data() + (r + 1) * slots, bin->weights());
    bin->update_label(settings);
    bin->compute_ctr(settings, task_hooks);
    cost = NodeCost{bin->ctr, 1};
    return bin;
  });
  UnsetVector<int32_t> counts_below, counts;
  UnsetVector<double> weights_below, weights;
  for (UnsetVector<int32_t>* c : {&counts_below, &counts}) c->reserve(most * slots);
  for (UnsetVector<double>* w : {&weights_below, &weights}) w->reserve(most * slots);
  for (std::size_t l = 1; l <= top; ++l) {
    const LevelChoices& level = above[l - 1];
    const int32_t* const from_counts = l == 1 ? finest.counts.data() : counts_below.data();
    const double* const from_weights = l == 1 ? finest.weights.data() : weights_below.data();
    counts.resize(level.size() * slots);
    weights.resize(level.size() * slots);
    by_blocks(team, level.size(), std::size_t{1} << 14, [&](std::size_t r, int32_t) {
      const uint32_t a = level.made_of[r];
      const uint32_t b = level.made_with[r];
      const bool alone = b == LevelChoices::kNone;
      sum_class_slots(counts.data() + r * slots, weights.data() + r * slots, from_counts + a * slots,
                      from_weights + a * slots, alone ? nullptr : from_counts + std::size_t{b} * slots,
                      alone ? nullptr : from_weights + std::size_t{b} * slots, static_cast<int32_t>(slots) - 1);
    });
    make_nodes(l, [&](uint32_t r, BinLane& lane, const Hooks& task_hooks, NodeCost& cost) {
      Bin* bin = lane.make(counts.data() + r * slots, weights.data() + r * slots, level.volume);
      const uint16_t cut = level.cut[r];
      if (cut == LevelChoices::kLeaf) {
        bin->compute_ctr(settings, task_hooks);
        cost = NodeCost{bin->ctr, 1};
        return bin;
      }
      const std::size_t child_at = below_at(l, level.cut_child[r]);
      Bin* child = bins_below[child_at];
      const NodeCost child_cost = costs_below[child_at];
      Bin* other;
      NodeCost other_cost;
      if (level.cut_other[r] != LevelChoices::kNone) {
        const std::size_t other_at = below_at(l, level.cut_other[r]);
        other = bins_below[other_at];
        other_cost = costs_below[other_at];
      } else {
        other = lane.make(zero_counts.data(), zero_weights.data(), level.volume);
        other->ctr = level.empty_pen;
        hold(other);
        other_cost = NodeCost{other->ctr, other->nb_leaves};
      }
      const bool child_is_odd = (cut & 1) != 0;
      bin->cut_dir = dimension[cut >> 1];
      bin->nb_leaves = child_cost.leaves + other_cost.leaves;
      bin->ctr = child_cost.ctr + other_cost.ctr;
      bin->upper = child_is_odd ? child : other;
      bin->lower = child_is_odd ? other : child;
      cost = NodeCost{bin->ctr, bin->nb_leaves};
      return bin;
    });
    counts_below.swap(counts);
    weights_below.swap(weights);
  }
  pool.note_live();
  return bins_below[0];
}
