// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/kept_choices.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "engine/failure.h"
#include "engine/memory_budget.h"

namespace {

constexpr uint8_t kSummed = 1;  // its classes are needed above
constexpr uint8_t kInTree = 2;  // it is a node of the tree

// A cell's marks; several parents may mark one cell at once. Each mark has
// a byte of its own, only ever set, so that setting one is a plain store.
class Marks {
 public:
  Marks(std::size_t n, WorkerTeam& team)
      : n_(n), summed_(new std::atomic<uint8_t>[n]), in_tree_(new std::atomic<uint8_t>[n]) {
    for_blocks(team, n, [&](std::size_t r, int32_t) {
      summed_[r].store(0, std::memory_order_relaxed);
      in_tree_[r].store(0, std::memory_order_relaxed);
    });
  }
  uint8_t operator[](std::size_t r) const {
    return static_cast<uint8_t>(summed_[r].load(std::memory_order_relaxed) |
                                (in_tree_[r].load(std::memory_order_relaxed) << 1));
  }
  void add(std::size_t r, uint8_t mark) {
    summed_[r].store(1, std::memory_order_relaxed);  // every mark needs the cell's classes
    if ((mark & kInTree) != 0) in_tree_[r].store(1, std::memory_order_relaxed);
  }
  std::size_t size() const { return n_; }

  // each(r, worker) for r = 0 .. n-1, in blocks on the team.
  template <class Each>
  static void for_blocks(WorkerTeam& team, std::size_t n, Each&& each) {
    const int32_t blocks = task_count(team, n, std::size_t{1} << 14);
    team.run(blocks, [&](int32_t b, int32_t worker) {
      const std::size_t end = task_begin(n, blocks, b + 1);
      for (std::size_t r = task_begin(n, blocks, b); r < end; ++r) each(r, worker);
    });
  }

 private:
  std::size_t n_;
  std::unique_ptr<std::atomic<uint8_t>[]> summed_;
  std::unique_ptr<std::atomic<uint8_t>[]> in_tree_;
};

// Which cells of each level the tree needs, from the top down: its nodes,
// and every cell some needed cell was made of.
std::vector<Marks> needed_cells(const FinestSums& finest, const std::vector<LevelChoices>& above, WorkerTeam& team) {
  const std::size_t top = above.size();
  std::vector<Marks> need;
  need.reserve(top + 1);
  const auto size_of = [&](std::size_t l) { return l == 0 ? finest.size : above[l - 1].size(); };
  for (std::size_t l = 0; l <= top; ++l) need.emplace_back(size_of(l), team);
  need[top].add(0, kSummed | kInTree);
  for (std::size_t l = top; l > 0; --l) {
    const LevelChoices& level = above[l - 1];
    const Marks& here = need[l];
    Marks& below = need[l - 1];
    Marks::for_blocks(team, level.size(), [&](std::size_t r, int32_t) {
      const uint8_t mark = here[r];
      if (mark == 0) return;
      below.add(level.made_of[r], kSummed);
      if (level.made_with[r] != LevelChoices::kNone) below.add(level.made_with[r], kSummed);
      if ((mark & kInTree) == 0 || level.cut[r] == LevelChoices::kLeaf) return;
      below.add(level.cut_child[r], kSummed | kInTree);
      if (level.cut_other[r] != LevelChoices::kNone) below.add(level.cut_other[r], kSummed | kInTree);
    });
  }
  return need;
}

// A node's cost and leaves, beside its place: its parent reads them there
// rather than in its bin.
struct NodeCost {
  double ctr;
  int32_t leaves;
};

// The needed cells of one level, packed in rank order: the place of each
// rank among them (set at every rank, so written densely), and by place
// their class slots and, at the nodes, their bins and costs.
struct NeededCells {
  std::size_t slots = 0;
  UnsetVector<uint32_t> at;
  UnsetVector<int32_t> counts;
  UnsetVector<double> weights;
  UnsetVector<Bin*> bins;
  UnsetVector<NodeCost> costs;

  const int32_t* counts_of(uint32_t rank) const { return counts.data() + at[rank] * slots; }
  const double* weights_of(uint32_t rank) const { return weights.data() + at[rank] * slots; }

  // Places for the cells marked, in blocks on the team.
  void place(const Marks& marks, WorkerTeam& team) {
    const std::size_t n = marks.size();
    const int32_t blocks = task_count(team, n, std::size_t{1} << 16);
    std::vector<std::size_t> first(static_cast<std::size_t>(blocks) + 1, 0);
    team.run(blocks, [&](int32_t b, int32_t) {
      std::size_t count = 0;
      const std::size_t end = task_begin(n, blocks, b + 1);
      for (std::size_t r = task_begin(n, blocks, b); r < end; ++r) count += marks[r] != 0;
      first[static_cast<std::size_t>(b) + 1] = count;
    });
    for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
    at.resize(n);
    team.run(blocks, [&](int32_t b, int32_t) {
      auto next = static_cast<uint32_t>(first[static_cast<std::size_t>(b)]);
      const std::size_t end = task_begin(n, blocks, b + 1);
      for (std::size_t r = task_begin(n, blocks, b); r < end; ++r) {
        at[r] = next;
        next += marks[r] != 0 ? 1 : 0;
      }
    });
    const std::size_t needed = first.back();
    counts.resize(needed * slots);
    weights.resize(needed * slots);
    bins.resize(needed);
    costs.resize(needed);
  }
};

}  // namespace

Bin* make_kept_tree(const FinestSums& finest, const std::vector<LevelChoices>& above,
                    const std::vector<int32_t>& dimension, const Settings& settings, const Hooks& hooks,
                    BinPool& pool, WorkerTeam& team) {
  const std::size_t top = above.size();
  if ((top == 0 ? finest.size : above.back().size()) != 1) fail_internal("Uh-Oh\n");
  const std::size_t slots = finest.slots;
  std::size_t most = finest.size;
  std::size_t cells = finest.size;
  for (const LevelChoices& level : above) {
    most = std::max(most, level.size());
    cells += level.size();
  }
  // Two marks a cell, and for two levels at the most a place a cell and the
  // needed cells' class slots, bins and costs.
  const std::size_t bytes =
      2 * cells + 2 * most * (sizeof(uint32_t) + slots * (sizeof(int32_t) + sizeof(double)) + sizeof(Bin*) + sizeof(NodeCost));
  const BudgetCharge charge = pool.budget() == nullptr ? BudgetCharge() : BudgetCharge(*pool.budget(), bytes);
  const std::vector<Marks> need = needed_cells(finest, above, team);
  const std::vector<int32_t> zero_counts(slots, 0);
  const std::vector<double> zero_weights(slots, 0.0);
  // Blocks of ranks a task, each rank marked handed to each; the tasks'
  // lines, if any, come out in order.
  const auto by_tasks = [&](const Marks& marks, auto&& each) {
    const std::size_t n = marks.size();
    const int32_t tasks = task_count(team, n, std::size_t{1} << 14);
    TaskOutput output(hooks, tasks);
    team.run(tasks, [&](int32_t t, int32_t worker) {
      BinLane& lane = pool.lane(static_cast<std::size_t>(worker));
      const std::size_t end = task_begin(n, tasks, t + 1);
      for (std::size_t r = task_begin(n, tasks, t); r < end; ++r) {
        const uint8_t mark = marks[r];
        if (mark != 0) each(static_cast<uint32_t>(r), mark, lane, output.hooks(t));
      }
    });
    output.print();
  };

  // Every node but the root is held by its parent alone, from the start.
  const auto held_once = [&](Bin* bin, std::size_t l) { bin->Npoint = l == top ? 0 : 1; };
  NeededCells below, here;
  below.slots = here.slots = slots;
  // The finest level's nodes, as build_finest_packed_level made their bins;
  // its class slots are the finest level's own.
  below.place(need[0], team);
  by_tasks(need[0], [&](uint32_t r, uint8_t mark, BinLane& lane, const Hooks& task_hooks) {
    if ((mark & kInTree) == 0) return;
    Bin* bin = lane.make(zero_counts.data(), zero_weights.data(), finest.volume);
    std::copy(finest.counts.data() + r * slots, finest.counts.data() + (r + 1) * slots, bin->counts());
    std::copy(finest.weights.data() + r * slots, finest.weights.data() + (r + 1) * slots, bin->weights());
    bin->update_label(settings);
    bin->compute_ctr(settings, task_hooks);
    held_once(bin, 0);
    below.bins[below.at[r]] = bin;
    below.costs[below.at[r]] = NodeCost{bin->ctr, 1};
  });
  for (std::size_t l = 1; l <= top; ++l) {
    const LevelChoices& level = above[l - 1];
    const auto counts_below = [&](uint32_t r) {
      return l == 1 ? finest.counts.data() + r * slots : below.counts_of(r);
    };
    const auto weights_below = [&](uint32_t r) {
      return l == 1 ? finest.weights.data() + r * slots : below.weights_of(r);
    };
    here.place(need[l], team);
    by_tasks(need[l], [&](uint32_t r, uint8_t mark, BinLane& lane, const Hooks& task_hooks) {
      const uint32_t at = here.at[r];
      int32_t* const counts = here.counts.data() + at * slots;
      double* const weights = here.weights.data() + at * slots;
      const uint32_t a = level.made_of[r];
      const uint32_t b = level.made_with[r];
      const bool alone = b == LevelChoices::kNone;
      sum_class_slots(counts, weights, counts_below(a), weights_below(a), alone ? nullptr : counts_below(b),
                      alone ? nullptr : weights_below(b), static_cast<int32_t>(slots) - 1);
      if ((mark & kInTree) == 0) return;
      Bin* bin = lane.make(counts, weights, level.volume);
      held_once(bin, l);
      here.bins[at] = bin;
      const uint16_t cut = level.cut[r];
      if (cut == LevelChoices::kLeaf) {
        bin->compute_ctr(settings, task_hooks);
        here.costs[at] = NodeCost{bin->ctr, 1};
        return;
      }
      const uint32_t child_at = below.at[level.cut_child[r]];
      Bin* child = below.bins[child_at];
      const NodeCost child_cost = below.costs[child_at];
      Bin* other;
      NodeCost other_cost;
      if (level.cut_other[r] != LevelChoices::kNone) {
        const uint32_t other_at = below.at[level.cut_other[r]];
        other = below.bins[other_at];
        other_cost = below.costs[other_at];
      } else {
        other = lane.make(zero_counts.data(), zero_weights.data(), level.volume);
        other->ctr = level.empty_pen;
        held_once(other, 0);
        other_cost = NodeCost{other->ctr, other->nb_leaves};
      }
      const bool child_is_odd = (cut & 1) != 0;
      bin->cut_dir = dimension[cut >> 1];
      bin->nb_leaves = child_cost.leaves + other_cost.leaves;
      bin->ctr = child_cost.ctr + other_cost.ctr;
      bin->upper = child_is_odd ? child : other;
      bin->lower = child_is_odd ? other : child;
      here.costs[at] = NodeCost{bin->ctr, bin->nb_leaves};
    });
    std::swap(below, here);
  }
  pool.note_live();
  return below.bins[0];
}
