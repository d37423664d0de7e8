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

// One mark a cell; several parents may mark one cell at once.
class Marks {
 public:
  Marks(std::size_t n, WorkerTeam& team) : n_(n), marks_(new std::atomic<uint8_t>[n]) {
    for_blocks(team, n, [&](std::size_t r, int32_t) { marks_[r].store(0, std::memory_order_relaxed); });
  }
  uint8_t operator[](std::size_t r) const { return marks_[r].load(std::memory_order_relaxed); }
  void add(std::size_t r, uint8_t mark) { marks_[r].fetch_or(mark, std::memory_order_relaxed); }
  std::size_t size() const { return n_; }

  // each(r, worker) for r = 0 .. n-1, in blocks on the team.
  template <class Each>
  static void for_blocks(WorkerTeam& team, std::size_t n, Each&& each) {
    const int32_t blocks = task_count(team, n, std::size_t{1} << 14);
    team.run(blocks, [&](int32_t b, int32_t worker) {
      for (std::size_t r = task_begin(n, blocks, b); r < task_begin(n, blocks, b + 1); ++r) each(r, worker);
    });
  }

 private:
  std::size_t n_;
  std::unique_ptr<std::atomic<uint8_t>[]> marks_;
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

// The class slots of the needed cells of one level, those of the others
// left unset.
struct LevelSums {
  std::size_t slots = 0;
  UnsetVector<int32_t> counts;
  UnsetVector<double> weights;
  const int32_t* counts_of(uint32_t r) const { return counts.data() + r * slots; }
  const double* weights_of(uint32_t r) const { return weights.data() + r * slots; }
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
  // Two levels' classes and nodes at the most, and a mark a cell.
  const std::size_t bytes = cells + 2 * most * (slots * (sizeof(int32_t) + sizeof(double)) + sizeof(Bin*));
  const BudgetCharge charge = pool.budget() == nullptr ? BudgetCharge() : BudgetCharge(*pool.budget(), bytes);
  const std::vector<Marks> need = needed_cells(finest, above, team);
  const std::vector<int32_t> zero_counts(slots, 0);
  const std::vector<double> zero_weights(slots, 0.0);
  // A block of cells a task; the tasks' lines, if any, come out in order.
  const auto by_tasks = [&](std::size_t n, auto&& each) {
    const int32_t tasks = task_count(team, n, std::size_t{1} << 14);
    TaskOutput output(hooks, tasks);
    team.run(tasks, [&](int32_t t, int32_t worker) {
      BinLane& lane = pool.lane(static_cast<std::size_t>(worker));
      for (std::size_t r = task_begin(n, tasks, t); r < task_begin(n, tasks, t + 1); ++r) {
        each(r, lane, output.hooks(t));
      }
    });
    output.print();
  };

  // The finest level's nodes, as build_finest_packed_level made their bins.
  UnsetVector<Bin*> below(finest.size);  // set at the nodes
  by_tasks(finest.size, [&](std::size_t r, BinLane& lane, const Hooks& task_hooks) {
    if ((need[0][r] & kInTree) == 0) return;
    Bin* bin = lane.make(zero_counts.data(), zero_weights.data(), finest.volume);
    std::copy(finest.counts.data() + r * slots, finest.counts.data() + (r + 1) * slots, bin->counts());
    std::copy(finest.weights.data() + r * slots, finest.weights.data() + (r + 1) * slots, bin->weights());
    bin->update_label(settings);
    bin->compute_ctr(settings, task_hooks);
    below[r] = bin;
  });
  LevelSums sums_below, spare_sums;
  for (LevelSums* sums : {&sums_below, &spare_sums}) {
    sums->slots = slots;
    sums->counts.reserve(most * slots);
    sums->weights.reserve(most * slots);
  }
  below.reserve(most);
  UnsetVector<Bin*> spare_nodes;
  spare_nodes.reserve(most);
  for (std::size_t l = 1; l <= top; ++l) {
    const LevelChoices& level = above[l - 1];
    const auto counts_below = [&](uint32_t r) {
      return l == 1 ? finest.counts.data() + r * slots : sums_below.counts_of(r);
    };
    const auto weights_below = [&](uint32_t r) {
      return l == 1 ? finest.weights.data() + r * slots : sums_below.weights_of(r);
    };
    // Two levels' arrays serve every level: their memory is taken once.
    LevelSums& sums = spare_sums;
    sums.counts.resize(level.size() * slots);
    sums.weights.resize(level.size() * slots);
    UnsetVector<Bin*>& nodes = spare_nodes;
    nodes.resize(level.size());
    by_tasks(level.size(), [&](std::size_t r, BinLane& lane, const Hooks& task_hooks) {
      const uint8_t mark = need[l][r];
      if (mark == 0) return;
      int32_t* const counts = sums.counts.data() + r * slots;
      double* const weights = sums.weights.data() + r * slots;
      const uint32_t a = level.made_of[r];
      const uint32_t b = level.made_with[r];
      const bool alone = b == LevelChoices::kNone;
      sum_class_slots(counts, weights, counts_below(a), weights_below(a), alone ? nullptr : counts_below(b),
                      alone ? nullptr : weights_below(b), static_cast<int32_t>(slots) - 1);
      if ((mark & kInTree) == 0) return;
      Bin* bin = lane.make(counts, weights, level.volume);
      nodes[r] = bin;
      const uint16_t cut = level.cut[r];
      if (cut == LevelChoices::kLeaf) {
        bin->compute_ctr(settings, task_hooks);
        return;
      }
      // Each node has one parent: its hold is taken by that parent's task alone.
      Bin* child = below[level.cut_child[r]];
      Bin* other;
      if (level.cut_other[r] != LevelChoices::kNone) {
        other = below[level.cut_other[r]];
      } else {
        other = lane.make(zero_counts.data(), zero_weights.data(), level.volume);
        other->ctr = level.empty_pen;
      }
      const bool child_is_odd = (cut & 1) != 0;
      bin->cut_dir = dimension[cut >> 1];
      bin->nb_leaves = child->nb_leaves + other->nb_leaves;
      bin->ctr = child->ctr + other->ctr;
      bin->upper = child_is_odd ? child : other;
      bin->lower = child_is_odd ? other : child;
      hold(other);
      hold(child);
    });
    below.swap(nodes);
    std::swap(sums_below, sums);
  }
  pool.note_live();
  return below[0];
}
