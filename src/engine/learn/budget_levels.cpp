// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/budget_levels.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/tree/bin.h"
#include "engine/tree/penalty.h"
#include "platform/prefetch.h"

// Finds the cheapest tree within a depth by tabulating the cells of every vector, a sorted list of
// the dimensions cut. Points are first reduced to one integer index per dimension, whose leading
// bits tell the side of each successive cut. count() then puts the points into the cells of every
// vector, and either stores leaf costs directly or, with several, the losses and counts from which
// price() makes costs for given settings. Last, choose() climbs from the finest level, lowering
// costs in place, so another choice with several needs price() again first.
BudgetPoints::BudgetPoints(const PointSet& points, const PointWeights& point_weights,
                           const std::vector<int32_t>& cut_dims, const ResolutionVectors& vectors,
                           const Settings& settings)
    : count(points.size()), dims(cut_dims), indices(cut_dims.size() * points.size()), slots(points.size()),
      weights(points.size()) {
  for (std::size_t a = 0; a < dims.size(); ++a) {
    const int32_t cap = vectors.cap(static_cast<int32_t>(a));
    const uint32_t cells = 1u << cap;
    const double scale = static_cast<double>(cells);
    uint16_t* index = indices.data() + a * count;
    // A coordinate outside the cube counts as its nearest face, as
    // classification takes it.
    for (std::size_t p = 0; p < count; ++p) {
      // With a cap of 3 there are 8 cells, so x = 0.7 gives 5.6 and index 5, binary 101: upper
      // half, then lower, then upper. A NaN fails both tests and gets index 0.
      const double x = points.coord(p)[dims[a]];
      uint32_t i = 0;
      if (x >= 1.0) {
        i = cells - 1;
      } else if (x > 0.0) {
        i = std::min(static_cast<uint32_t>(scale * x), cells - 1);
      }
      index[p] = static_cast<uint16_t>(i);
    }
  }
  for (std::size_t p = 0; p < count; ++p) {
    slots[p] = settings.slots.slot_of[static_cast<std::size_t>(points.labels[p])];
    weights[p] = point_weights[p];
  }
}

// One worker's: the cells of the points at each level of the vector it is
// at, and the class slots counted into each cell.
struct BudgetLevels::Scratch {
  // The counts are sized for the deepest level and shared by all levels, so a vector's cells must
  // be kept before the next vector is counted. The cell numbers need an array per level instead:
  // count_below() still reads a level's after returning from deeper ones.
  Scratch(const ResolutionVectors& vectors, std::size_t points, std::size_t slots)
      : cells(static_cast<std::size_t>(vectors.depth()) + 1),
        counts((std::size_t{1} << vectors.depth()) * slots),
        weights(counts.size()) {
    for (auto& level : cells) level.resize(points);
  }
  std::vector<UnsetVector<uint32_t>> cells;
  std::vector<int32_t> counts;
  std::vector<double> weights;
};

// Computes what the constructor will charge, so both must change together. A vector of level 3
// above the deepest, without several, takes 8 cells of 8 + 4 bytes plus a list of 12 bytes, 108 in
// all. Saturating arithmetic keeps an overflowing size huge instead of letting it wrap to a small
// one.
uint64_t BudgetLevels::table_bytes(const ResolutionVectors& vectors, const Settings& settings, bool several) {
  uint64_t bytes = 0;
  for (int32_t k = 0; k <= vectors.depth(); ++k) {
    const uint64_t cells = saturating_multiply(vectors.count(k), uint64_t{1} << k);
    uint64_t per_cell = sizeof(double) + (several ? sizeof(double) + sizeof(int32_t) * kept_counts(settings) : 0);
    if (k < vectors.depth()) per_cell += sizeof(int32_t);
    bytes = saturating_add(bytes, saturating_multiply(cells, per_cell));
    bytes = saturating_add(bytes, saturating_multiply(vectors.count(k), sizeof(int32_t) * static_cast<uint64_t>(k)));
  }
  return bytes;
}

// Bytes of one worker's Scratch. With depth 3, 100 points and 3 slots: 4 levels of 400 bytes, plus
// 8 cells of 3 slots at 12 bytes, 1888 in all.
uint64_t BudgetLevels::scratch_bytes(const ResolutionVectors& vectors, std::size_t points, std::size_t slots) {
  const uint64_t cells = saturating_multiply(static_cast<uint64_t>(vectors.depth()) + 1,
                                             saturating_multiply(points, sizeof(uint32_t)));
  const uint64_t counted = saturating_multiply(uint64_t{1} << vectors.depth(),
                                               saturating_multiply(slots, sizeof(int32_t) + sizeof(double)));
  return saturating_add(cells, counted);
}

BudgetLevels::BudgetLevels(const Settings& settings, const ResolutionVectors& vectors, MemoryBudget& budget,
                           bool several)
    : settings_(settings), vectors_(vectors), several_(several), kept_(several ? kept_counts(settings) : 0) {
  const int32_t depth = vectors.depth();
  for (int32_t k = 0; k <= depth; ++k) {
    const std::size_t cells = static_cast<std::size_t>(vectors.count(k)) << k;
    std::size_t per_cell = sizeof(double) + (several ? sizeof(double) + sizeof(int32_t) * kept_ : 0);
    if (k < depth) per_cell += sizeof(int32_t);
    // The level is charged to the budget before its tables are allocated below.
    charges_.emplace_back(budget, cells * per_cell + static_cast<std::size_t>(vectors.count(k)) * sizeof(int32_t) * at(k));
    lists_.push_back(vectors.listed(k));
    loss_.emplace_back(several ? cells : 0);
    counts_.emplace_back(cells * kept_);
    cost_.emplace_back(cells);
    // Cells of the deepest level cannot be cut further, so they have no choice table; code that
    // writes choices must test for that level.
    if (k < depth) choice_.emplace_back(cells);
  }
  empty_cost_.assign(at(depth), 0.0);
  // With several, the empty costs stay zero until price() sets them from its own settings.
  if (!several) set_empty_costs(settings);
}

// Entry k is the cost of an empty cell of level k + 1, priced by the volume of its parent: 1 for
// the halves of the root, 1/2 one level down. Readers therefore look up k - 1, and an empty root,
// having no parent, costs 0.
void BudgetLevels::set_empty_costs(const Settings& settings) {
  const bool per_level = settings.MODE == 3 && settings.PENALTY == 3;
  for (int32_t k = 0; k < vectors_.depth(); ++k) {
    const double volume = std::ldexp(1.0, -k);
    empty_cost_[at(k)] = per_level ? std::sqrt(volume / static_cast<double>(settings.NB_TRAIN[0])) + settings.cst_pen
                                   : settings.EMPTY_PEN;
  }
}

// Counts each point into its cell, then keeps what each cell's cost needs.
void BudgetLevels::count_cells(int32_t k, uint64_t number, const uint32_t* cells, const BudgetPoints& points,
                               Scratch& scratch) {
  const std::size_t slots = settings_.slots.size();
  const std::size_t used = (std::size_t{1} << k) * slots;
  int32_t* counts = scratch.counts.data();
  double* weights = scratch.weights.data();
  std::fill(counts, counts + used, 0);
  std::fill(weights, weights + used, 0.0);
  const int32_t* point_slots = points.slots.data();
  const double* point_weights = points.weights.data();
  for (std::size_t p = 0; p < points.count; ++p) {
    // A cell's slots lie side by side: with 3 slots, a point of slot 2 in cell 4 is counted at 14.
    const std::size_t at = cells[p] * slots + static_cast<std::size_t>(point_slots[p]);
    ++counts[at];
    weights[at] += point_weights[p];
  }
  keep_cells(k, number, scratch);
}

void BudgetLevels::keep_cells(int32_t k, uint64_t number, Scratch& scratch) {
  const std::size_t slots = settings_.slots.size();
  int32_t* counts = scratch.counts.data();
  double* weights = scratch.weights.data();
  const double volume = std::ldexp(1.0, -k);
  const std::size_t first = place(k, number, 0);
  for (uint32_t c = 0; c < (1u << k); ++c) {
    int32_t* cell_counts = counts + c * slots;
    double* cell_weights = weights + c * slots;
    // Slot 0 receives the cell's totals in place, which the occupied test and the penalty read.
    // This has to come before both.
    sum_class_slots(cell_counts, cell_weights, cell_counts, cell_weights, nullptr, nullptr,
                    static_cast<int32_t>(slots) - 1);
    const bool occupied = cell_counts[0] != 0;
    const int16_t label = new_leaf_label(cell_weights, volume, settings_);
    const double loss = occupied ? leaf_loss(settings_, cell_weights, label, volume) : 0.0;
    // The loss is taken under the constructor's settings and is not recomputed by price(), so
    // settings passed there may differ only in what the loss does not depend on.
    if (several_) {
      loss_[at(k)][first + c] = loss;
      std::copy(cell_counts, cell_counts + kept_, counts_[at(k)].data() + (first + c) * kept_);
      continue;
    }
    cost_[at(k)][first + c] = occupied ? with_penalty(settings_, settings_.cst_pen + loss, cell_counts, volume)
                                       : (k > 0 ? empty_cost_[at(k - 1)] : 0.0);
    if (k < vectors_.depth()) choice_[at(k)][first + c] = occupied ? kLeafCell : kEmptyCell;
  }
}

// The vectors below the one of list (of level k, whose cells are counted
// and in scratch.cells[k]): each with one more cut along a dimension from
// list's last on, depth first.
void BudgetLevels::count_below(std::vector<int32_t>& list, int32_t k, uint64_t number, const BudgetPoints& points,
                               Scratch& scratch, const TaskCheck& check) {
  // Starting from the last dimension keeps lists sorted and reaches each vector once, from its own
  // prefix: {0, 1} comes from {0}, never from {1}.
  const int32_t first = k == 0 ? 0 : list.back();
  const uint32_t* cells = scratch.cells[at(k)].data();
  uint32_t* finer = scratch.cells[at(k + 1)].data();
  for (int32_t a = first; a < vectors_.dims(); ++a) {
    const int32_t cuts = static_cast<int32_t>(std::count(list.begin(), list.end(), a)) + 1;
    if (cuts > vectors_.cap(a)) continue;
    check();
    const uint16_t* index = points.indices_of(a);
    // The index bit that decides this cut: with a cap of 3 and index 5 (101), the second cut has
    // shift 1 and reads 0, the lower half.
    const int32_t shift = vectors_.cap(a) - cuts;
    // Since a goes last in the list, the number only gains one term; it must equal what
    // vectors_.number() gives for the longer list, by which price() and choose() find the cells.
    const uint64_t finer_number = number + vectors_.choose(a + k, k + 1);
    // Apart from the counting, which cannot be vectorised, this loop can.
    for (std::size_t p = 0; p < points.count; ++p) {
      // Each cut appends its bit at the low end, so the first dimension in the list holds the
      // highest bits. choose_vector() relies on this layout.
      finer[p] = (cells[p] << 1) | ((static_cast<uint32_t>(index[p]) >> shift) & 1u);
    }
    count_cells(k + 1, finer_number, finer, points, scratch);
    if (k + 1 < vectors_.depth()) {
      list.push_back(a);
      count_below(list, k + 1, finer_number, points, scratch, check);
      list.pop_back();
    }
  }
}

void BudgetLevels::count(const BudgetPoints& points, WorkerTeam& team) {
  const int32_t depth = vectors_.depth();
  // Tasks: every vector above a split level on its own, and those of the
  // split level with all below them; enough of them to keep the team busy.
  int32_t split = 0;
  // A lone worker keeps split at 0 and walks everything from the root as one task. A team of 4
  // splits at the first level with at least 64 vectors, or at the deepest.
  if (team.size() > 1) {
    while (split < depth && vectors_.count(split) < 16 * static_cast<uint64_t>(team.size())) ++split;
  }
  struct Task {
    int32_t k;
    std::size_t entry;
  };
  std::vector<Task> tasks;
  for (int32_t k = 0; k <= split; ++k) {
    for (std::size_t v = 0; v < vectors_of(k); ++v) tasks.push_back({k, v * at(k)});
  }
  std::vector<std::unique_ptr<Scratch>> scratch(static_cast<std::size_t>(team.size()));
  team.run(static_cast<int32_t>(tasks.size()), [&](int32_t t, int32_t worker) {
    auto& own = scratch[static_cast<std::size_t>(worker)];
    // Scratch is made on a worker's first task, so a worker that gets none allocates nothing.
    // Tasks cover different vectors and so write to separate parts of the shared tables, without
    // locks.
    if (!own) own = std::make_unique<Scratch>(vectors_, points.count, settings_.slots.size());
    const Task task = tasks[static_cast<std::size_t>(t)];
    const auto first = lists_[at(task.k)].begin() + static_cast<std::ptrdiff_t>(task.entry);
    std::vector<int32_t> list(first, first + task.k);
    // The cells of the task's vector, from the points' indices.
    uint32_t* cells = own->cells[at(task.k)].data();
    std::fill(cells, cells + points.count, 0u);
    for (int32_t i = 0; i < task.k; ++i) {
      const int32_t a = list[static_cast<std::size_t>(i)];
      // Counts the cuts of this dimension up to and including entry i: for {0, 0, 2} the entries
      // are cuts 1, 2 and 1.
      const int32_t cuts = static_cast<int32_t>(std::count(list.begin(), list.begin() + i + 1, a));
      const uint16_t* index = points.indices_of(a);
      const int32_t shift = vectors_.cap(a) - cuts;
      for (std::size_t p = 0; p < points.count; ++p) cells[p] = (cells[p] << 1) | ((index[p] >> shift) & 1u);
    }
    const uint64_t number = vectors_.number(list.data(), task.k);
    count_cells(task.k, number, cells, points, *own);
    if (task.k == split && task.k < depth) {
      count_below(list, task.k, number, points, *own, TaskCheck{&team, worker});
    }
  });
}

// Needs the losses and counts that count() stores with several. It rewrites every cost and choice
// of the vector, undoing what an earlier choose() left there.
void BudgetLevels::price_vector(const Settings& settings, int32_t k, uint64_t number) {
  const double volume = std::ldexp(1.0, -k);
  const double empty = k > 0 ? empty_cost_[at(k - 1)] : 0.0;
  const double* loss = loss_[at(k)].data() + place(k, number, 0);
  const int32_t* kept = counts_[at(k)].data() + place(k, number, 0) * kept_;
  double* cost = cost_[at(k)].data() + place(k, number, 0);
  int32_t* choice = k < vectors_.depth() ? choice_[at(k)].data() + place(k, number, 0) : nullptr;
  const double* terms = terms_.empty() ? nullptr : terms_.data();
  for (uint32_t c = 0; c < (1u << k); ++c) {
    const int32_t* counts = kept + c * kept_;
    const bool occupied = counts[0] != 0;
    if (!occupied) {
      cost[c] = empty;
    } else if (terms != nullptr) {
      // Occupied cells alone reach this lookup, so entry 0 of the terms is never read here.
      cost[c] = settings.cst_pen + loss[c] + terms[counts[0]];
    } else {
      cost[c] = with_penalty(settings, settings.cst_pen + loss[c], counts, volume);
    }
    if (choice != nullptr) choice[c] = occupied ? kLeafCell : kEmptyCell;
  }
}

// In MODE 1 a leaf's penalty term depends on its count of points alone:
// looked up, the term of every cell is the same double with_penalty adds.
void BudgetLevels::tabulate_terms(const Settings& settings) {
  // Cleared first, so that terms of earlier settings cannot outlive a change to a mode or penalty
  // without a table; an empty table sends price_vector() to with_penalty().
  terms_.clear();
  if (settings.MODE != 1 || (settings.PENALTY != 2 && settings.PENALTY != 3)) return;
  const auto points = static_cast<std::size_t>(settings.NB_TRAIN[0]);
  const double n = static_cast<double>(settings.NB_TRAIN[0]);
  // One entry for each possible count, from 0 to all the points.
  terms_.resize(points + 1);
  for (std::size_t k = 0; k <= points; ++k) {
    terms_[k] = weighted_penalty(settings.PENALTY, settings.pen_wt[0], static_cast<int32_t>(k), n, 0.0,
                                 settings.rademacher_table);
  }
}

void BudgetLevels::price(const Settings& settings, WorkerTeam& team) {
  // The empty costs and terms are shared by the workers, so both are set before any block runs.
  set_empty_costs(settings);
  tabulate_terms(settings);
  for (int32_t k = 0; k <= vectors_.depth(); ++k) {
    const int32_t* lists = lists_[at(k)].data();
    for_each_in_blocks(team, vectors_of(k), 256, [&](std::size_t v, int32_t) {
      price_vector(settings, k, vectors_.number(lists + v * at(k), k));
    });
  }
}

void BudgetLevels::choose_vector(int32_t k, const int32_t* list, std::vector<Cut>& cuts) {
  const uint64_t number = vectors_.number(list, k);
  double* cost = cost_[at(k)].data() + place(k, number, 0);
  int32_t* choice = choice_[at(k)].data() + place(k, number, 0);
  const uint32_t cells = 1u << k;
  // The halves along every dimension lie in vectors all over the finer
  // level: their costs are fetched for all dimensions before any is read.
  cuts.clear();
  const std::size_t lines = std::max<std::size_t>(1, (std::size_t{2} << k) * sizeof(double) / 64);
  for (int32_t a = 0; a < vectors_.dims(); ++a) {
    if (std::count(list, list + k, a) >= vectors_.cap(a)) continue;
    // The new cut goes after the existing cuts of dimension a, so its bit sits above those of the
    // later dimensions. For {0, 1, 1} and a = 0, low is 2. The search needs a sorted list.
    const auto low = static_cast<int32_t>(list + k - std::upper_bound(list, list + k, a));
    const double* halves = cost_[at(k + 1)].data() + place(k + 1, vectors_.number_with(list, k, a), 0);
    for (std::size_t line = 0; line < lines; ++line) prefetch(halves + line * (64 / sizeof(double)));
    cuts.push_back(Cut{a, low, halves});
  }
  for (const Cut& cut : cuts) {
    const uint32_t low_mask = (1u << cut.low) - 1;
    for (uint32_t c = 0; c < cells; ++c) {
      // An empty cell is never cut and keeps its fixed cost.
      if (choice[c] == kEmptyCell) continue;
      // Opens a zero bit at position low; setting it gives the upper half. With c = 5 (101) and
      // low = 1, the halves are 9 (1001) and 11 (1011).
      const uint32_t lower = ((c >> cut.low) << (cut.low + 1)) | (c & low_mask);
      const double sum = cut.halves[lower] + cut.halves[lower | (1u << cut.low)];
      // Strictly cheaper only: on a tie the leaf stays, and among equal cuts the lowest dimension
      // wins.
      if (sum < cost[c]) {
        cost[c] = sum;
        choice[c] = cut.a;
      }
    }
  }
}

void BudgetLevels::choose(WorkerTeam& team) {
  std::vector<std::vector<Cut>> cuts(static_cast<std::size_t>(team.size()));
  // Finest first, because a level's sums need the final costs of the level below it. Within a
  // level, vectors read only finer costs and write their own, so their order does not matter. At
  // the end the root's cost is that of the cheapest tree.
  for (int32_t k = vectors_.depth() - 1; k >= 0; --k) {
    const int32_t* lists = lists_[at(k)].data();
    for_each_in_blocks(team, vectors_of(k), 64, [&](std::size_t v, int32_t worker) {
      choose_vector(k, lists + v * at(k), cuts[static_cast<std::size_t>(worker)]);
    });
  }
}
