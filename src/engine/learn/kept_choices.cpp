// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/kept_choices.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "engine/memory_budget.h"

namespace {

// A node's cost and leaves, beside it: its parent reads them there rather
// than in its bin.
struct NodeCost {
  double ctr;
  int32_t leaves;
};

// A set of one level's ranks, as a bitmap with the members before each
// word counted: a member's index among them in rank order is found by one
// count instead of a search, and the members come out in rank order
// without a sort.
class RankSet {
 public:
  explicit RankSet(std::size_t ranks) : words_((ranks + 63) / 64, 0) {}
  void add(uint32_t r) { words_[r >> 6] |= uint64_t{1} << (r & 63); }
  // Counts the members and lists them in rank order; add no more after.
  void close() {
    before_.resize(words_.size());
    std::size_t count = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
      before_[w] = static_cast<uint32_t>(count);
      count += bit_count(words_[w]);
    }
    members_.reserve(count);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        members_.push_back(static_cast<uint32_t>(64 * w + lowest_bit(bits)));
      }
    }
  }
  const std::vector<uint32_t>& members() const { return members_; }
  // The index of member r in rank order.
  std::size_t index_of(uint32_t r) const {
    const uint64_t below = (uint64_t{1} << (r & 63)) - 1;
    return before_[r >> 6] + bit_count(words_[r >> 6] & below);
  }

 private:
  static std::size_t bit_count(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
  }
  static std::size_t lowest_bit(uint64_t x) { return bit_count((x & (~x + 1)) - 1); }

  std::vector<uint64_t> words_;
  std::vector<uint32_t> before_;
  std::vector<uint32_t> members_;
};

// What the tree needs of each level, found from the root down: its nodes,
// and the cells whose classes are summed into theirs (a node's classes are
// those of the halves it was first met at, whose classes are those of
// theirs, down to the finest level). Near the top few cells are needed and
// they are listed, in rank order; from the first large level where they
// are many (an eighth of a level of at least least cells), every cell of
// it and below is summed, in stream order, which costs less than finding
// them.
struct NeededCells {
  // The nodes of each level, each node's halves side by side in the order
  // of their parents, and where each node's halves are in the level below.
  std::vector<std::vector<uint32_t>> nodes;
  std::vector<std::vector<uint32_t>> halves_at;  // of a leaf: unset
  std::vector<RankSet> summed;                   // of each listed level
  std::size_t first_listed = 0;                  // the levels below are summed in full

  // From the calling thread, checking hooks for an interrupt level by level,
  // each level's nodes listed on the team.
  NeededCells(const std::vector<LevelChoices>& above, std::size_t least, const Hooks& hooks, WorkerTeam& team)
      : nodes(above.size() + 1), halves_at(above.size() + 1), summed(above.size() + 1, RankSet(0)) {
    const std::size_t top = above.size();
    nodes[top].push_back(0);
    summed[top] = RankSet(1);
    summed[top].add(0);
    summed[top].close();
    first_listed = top;
    for (std::size_t l = top; l > 0; --l) {
      hooks.check_interrupt();
      const LevelChoices& level = above[l - 1];
      list_halves(level, l, team);
      if (first_listed != l || l == 1) continue;  // the finest level's classes are kept
      const std::size_t size_below = above[l - 2].size();
      list_below(level, l, size_below);
      if (summed[l - 1].members().size() < size_below / 8 || size_below < least) {
        first_listed = l - 1;
      } else {
        summed[l - 1] = RankSet(0);
      }
    }
  }
  bool listed(std::size_t l) const { return l >= first_listed; }

 private:
  // The halves of level l's nodes, the nodes of level l - 1, in blocks on
  // the team: each block counts its halves, then puts them after those of
  // the blocks before.
  void list_halves(const LevelChoices& level, std::size_t l, WorkerTeam& team) {
    const std::vector<uint32_t>& up = nodes[l];
    std::vector<uint32_t>& below = nodes[l - 1];
    const std::size_t n = up.size();
    halves_at[l].resize(n);
    const auto halves = [&](uint32_t r) {
      if (level.cut[r] == LevelChoices::kLeaf) return std::size_t{0};
      return level.cut_other[r] == LevelChoices::kNone ? std::size_t{1} : std::size_t{2};
    };
    const int32_t blocks = task_count(team, n, std::size_t{1} << 14);
    std::vector<std::size_t> start(static_cast<std::size_t>(blocks) + 1, 0);
    team.run(blocks, [&](int32_t b, int32_t worker) {
      std::size_t count = 0;
      each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker},
                   [&](std::size_t i) { count += halves(up[i]); });
      start[static_cast<std::size_t>(b) + 1] = count;
    });
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    below.resize(start.back());
    team.run(blocks, [&](int32_t b, int32_t worker) {
      std::size_t at = start[static_cast<std::size_t>(b)];
      each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker},
                   [&](std::size_t i) {
                     const uint32_t r = up[i];
                     if (level.cut[r] == LevelChoices::kLeaf) return;
                     halves_at[l][i] = static_cast<uint32_t>(at);
                     below[at++] = level.cut_child[r];
                     if (level.cut_other[r] != LevelChoices::kNone) below[at++] = level.cut_other[r];
                   });
    });
  }

  // The cells of level l - 1 that the listed cells of level l are summed
  // from, and its nodes.
  void list_below(const LevelChoices& level, std::size_t l, std::size_t size_below) {
    RankSet below(size_below);
    for (uint32_t r : summed[l].members()) {
      below.add(level.made_of[r]);
      if (level.made_with[r] != LevelChoices::kNone) below.add(level.made_with[r]);
    }
    for (uint32_t r : nodes[l - 1]) below.add(r);
    below.close();
    summed[l - 1] = std::move(below);
  }
};

}  // namespace

Bin* make_kept_tree(const FinestSums& finest, const std::vector<LevelChoices>& above,
                    const std::vector<int32_t>& dimension, const Settings& settings, const Hooks& hooks,
                    BinPool& pool, WorkerTeam& team, std::size_t task_cells) {
  const std::size_t top = above.size();
  if ((top == 0 ? finest.size : above.back().size()) != 1) fail_internal("Uh-Oh\n");
  const std::size_t slots = finest.slots;
  std::size_t most = 0;
  for (const LevelChoices& level : above) most = std::max(most, level.size());
  // Two levels' class slots at the most.
  const std::size_t bytes = 2 * most * slots * (sizeof(int32_t) + sizeof(double));
  const BudgetCharge charge = pool.budget() == nullptr ? BudgetCharge() : BudgetCharge(*pool.budget(), bytes);
  const NeededCells need(above, 4 * task_cells, hooks, team);
  const std::vector<int32_t> zero_counts(slots, 0);
  const std::vector<double> zero_weights(slots, 0.0);

  // The nodes of one level, their bins and costs in the order of
  // need.nodes[l], which each gets with its index there. The tasks' lines,
  // if any, come out in order.
  std::vector<Bin*> bins_below, bins;
  std::vector<NodeCost> costs_below, costs;
  const auto make_nodes = [&](std::size_t l, auto&& make) {
    const std::vector<uint32_t>& level_nodes = need.nodes[l];
    const std::size_t n = level_nodes.size();
    bins.resize(n);
    costs.resize(n);
    // A node costs a bin and, for a leaf, its cost: a few hundred
    // nanoseconds, so a few hundred nodes make a task worth handing out.
    const int32_t tasks = task_count(team, n, std::size_t{1} << 9);
    TaskOutput output(hooks, tasks);
    team.run(tasks, [&](int32_t t, int32_t worker) {
      BinLane& lane = pool.lane(static_cast<std::size_t>(worker));
      each_checked(task_begin(n, tasks, t), task_begin(n, tasks, t + 1), TaskCheck{&team, worker}, [&](std::size_t i) {
        Bin* bin = make(i, level_nodes[i], lane, output.hooks(t), costs[i]);
        // Every node but the root is held by its parent alone.
        bin->Npoint = l == top ? 0 : 1;
        bins[i] = bin;
      });
    });
    output.print();
    bins_below.swap(bins);
    costs_below.swap(costs);
  };

  // The finest level's nodes, as build_finest_packed_level made their bins.
  make_nodes(0, [&](std::size_t, uint32_t r, BinLane& lane, const Hooks& task_hooks, NodeCost& cost) {
    Bin* bin = lane.make(zero_counts.data(), zero_weights.data(), finest.volume);
    std::copy(finest.counts.data() + r * slots, finest.counts.data() + (r + 1) * slots, bin->counts());
    std::copy(finest.weights.data() + r * slots, finest.weights.data() + (r + 1) * slots, bin->weights());
    bin->update_label(settings);
    bin->compute_ctr(settings, task_hooks);
    cost = NodeCost{bin->ctr, 1};
    return bin;
  });
  // The class slots of a level's needed cells: of every cell by rank, or of
  // the listed ones in their order.
  UnsetVector<int32_t> counts_below, counts;
  UnsetVector<double> weights_below, weights;
  for (UnsetVector<int32_t>* c : {&counts_below, &counts}) c->reserve(most * slots);
  for (UnsetVector<double>* w : {&weights_below, &weights}) w->reserve(most * slots);
  for (std::size_t l = 1; l <= top; ++l) {
    const LevelChoices& level = above[l - 1];
    const int32_t* const from_counts = l == 1 ? finest.counts.data() : counts_below.data();
    const double* const from_weights = l == 1 ? finest.weights.data() : weights_below.data();
    const bool below_listed = l > 1 && need.listed(l - 1);
    const auto at_below = [&](uint32_t r) { return below_listed ? need.summed[l - 1].index_of(r) : std::size_t{r}; };
    const bool listed = need.listed(l);
    const std::size_t n = listed ? need.summed[l].members().size() : level.size();
    counts.resize(n * slots);
    weights.resize(n * slots);
    for_each_in_blocks(team, n, std::size_t{1} << 12, [&](std::size_t i, int32_t) {
      const uint32_t r = listed ? need.summed[l].members()[i] : static_cast<uint32_t>(i);
      const std::size_t a = at_below(level.made_of[r]) * slots;
      const bool alone = level.made_with[r] == LevelChoices::kNone;
      const std::size_t b = alone ? 0 : at_below(level.made_with[r]) * slots;
      sum_class_slots(counts.data() + i * slots, weights.data() + i * slots, from_counts + a, from_weights + a,
                      alone ? nullptr : from_counts + b, alone ? nullptr : from_weights + b,
                      static_cast<int32_t>(slots) - 1);
    });
    make_nodes(l, [&](std::size_t i, uint32_t r, BinLane& lane, const Hooks& task_hooks, NodeCost& cost) {
      const std::size_t at = (listed ? need.summed[l].index_of(r) : std::size_t{r}) * slots;
      Bin* bin = lane.make(counts.data() + at, weights.data() + at, level.volume);
      const uint16_t cut = level.cut[r];
      if (cut == LevelChoices::kLeaf) {
        bin->compute_ctr(settings, task_hooks);
        cost = NodeCost{bin->ctr, 1};
        return bin;
      }
      const std::size_t child_at = need.halves_at[l][i];
      Bin* child = bins_below[child_at];
      const NodeCost child_cost = costs_below[child_at];
      Bin* other;
      NodeCost other_cost;
      if (level.cut_other[r] != LevelChoices::kNone) {
        other = bins_below[child_at + 1];
        other_cost = costs_below[child_at + 1];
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
