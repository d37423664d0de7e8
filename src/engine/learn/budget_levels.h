// SPDX-License-Identifier: GPL-3.0-or-later
// The programme of a depth budget, over dense tables: for every resolution
// vector of total k up to the budget, the 2^k cells it makes of the cube,
// indexed by their positions' bits (the dimensions in increasing order,
// each position's bits highest first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/learn/resolution_vectors.h"
#include "engine/learn/worker_team.h"
#include "engine/left_unset.h"
#include "engine/memory_budget.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"
#include "engine/settings.h"

// The training points as the budget reads them: along each dimension it
// cuts, the index of each point's cell at that dimension's cap (one bit per
// cut, highest first), and each point's class slot and weight.
struct BudgetPoints {
  std::size_t count = 0;
  std::vector<int32_t> dims;      // the dimensions cut, of the settings' DIM
  std::vector<uint16_t> indices;  // dims x count, dimension after dimension
  std::vector<int32_t> slots;     // per point
  std::vector<double> weights;    // per point

  BudgetPoints(const PointSet& points, const PointWeights& weights, const std::vector<int32_t>& dims,
               const ResolutionVectors& vectors, const Settings& settings);
  const uint16_t* indices_of(int32_t a) const { return indices.data() + static_cast<std::size_t>(a) * count; }
};

// Marks in a coarser level's choices.
constexpr int32_t kEmptyCell = -2;  // no point: its parent counts it at the empty cost
constexpr int32_t kLeafCell = -1;

// The tables of one training set's cells, and of one penalty's costs over
// them. For one penalty, counting makes each cell's cost as a leaf at once.
// For several, counting keeps what a cell's cost needs of its points (its
// loss as a leaf, which reads only the mode, and the counts its penalty
// terms read), and pricing makes the costs under each penalty in turn.
// Choosing then finds each cell's best subtree.
class BudgetLevels {
 public:
  // settings: the penalty, or with several the mode, classes and training
  // totals of every penalty to come.
  BudgetLevels(const Settings& settings, const ResolutionVectors& vectors, MemoryBudget& budget, bool several);

  // Each cell's cost as a leaf (an empty one's: the empty cost of its
  // parent's level), or with several penalties its loss and counts, on the team.
  void count(const BudgetPoints& points, WorkerTeam& team);
  // With several penalties, each cell's cost as a leaf under settings'.
  void price(const Settings& settings, WorkerTeam& team);
  // Each occupied cell's best subtree, finest level first, on the team.
  void choose(WorkerTeam& team);

  // The cost of the best subtree of a cell (of level k, vector number,
  // cell), and for k below the budget what it chose: a dimension of the
  // vectors (kLeafCell, kEmptyCell).
  double cost(int32_t k, uint64_t number, uint32_t cell) const { return cost_[at(k)][place(k, number, cell)]; }
  int32_t choice(int32_t k, uint64_t number, uint32_t cell) const {
    return choice_[at(k)][place(k, number, cell)];
  }
  // What an empty half costs its parent of level k under the penalty priced.
  double empty_cost(int32_t k) const { return empty_cost_[at(k)]; }
  const ResolutionVectors& vectors() const { return vectors_; }

  // The least memory of the tables, and of one worker's scratch, in bytes (saturating).
  static uint64_t table_bytes(const ResolutionVectors& vectors, const Settings& settings, bool several);
  static uint64_t scratch_bytes(const ResolutionVectors& vectors, std::size_t points, std::size_t slots);

 private:
  struct Scratch;
  static std::size_t at(int32_t k) { return static_cast<std::size_t>(k); }
  static std::size_t place(int32_t k, uint64_t number, uint32_t cell) {
    return static_cast<std::size_t>((number << k) | cell);
  }
  // The counts kept per cell: all its points in MODE 1, every class slot otherwise.
  static std::size_t kept_counts(const Settings& settings) { return settings.MODE == 1 ? 1 : settings.slots.size(); }
  void count_cells(int32_t k, uint64_t number, const uint32_t* cells, const BudgetPoints& points, Scratch& scratch);
  void keep_cells(int32_t k, uint64_t number, Scratch& scratch);
  void count_below(std::vector<int32_t>& list, int32_t k, uint64_t number, const BudgetPoints& points,
                   Scratch& scratch, const TaskCheck& check);
  void price_vector(const Settings& settings, int32_t k, uint64_t number);
  void set_empty_costs(const Settings& settings);
  void tabulate_terms(const Settings& settings);
  // A cut a coarser cell may take: along a, whose bits in a cell's index
  // have low bits below them (those of the dimensions above a), into halves
  // whose costs start at halves.
  struct Cut {
    int32_t a;
    int32_t low;
    const double* halves;
  };
  void choose_vector(int32_t k, const int32_t* list, std::vector<Cut>& cuts);
  std::size_t vectors_of(int32_t k) const { return k == 0 ? 1 : lists_[at(k)].size() / at(k); }

  const Settings& settings_;
  const ResolutionVectors& vectors_;
  const bool several_;
  const std::size_t kept_;                     // counts per cell, with several penalties
  std::vector<std::vector<int32_t>> lists_;    // per level, its vectors (see ResolutionVectors::listed)
  std::vector<UnsetVector<double>> loss_;      // per level, with several penalties
  std::vector<UnsetVector<int32_t>> counts_;   // per level, kept_ per cell, with several penalties
  std::vector<UnsetVector<double>> cost_;      // per level
  std::vector<UnsetVector<int32_t>> choice_;   // per level below the budget
  std::vector<double> empty_cost_;             // per level of a parent
  std::vector<double> terms_;                  // MODE 1: the penalty term of a leaf of k points, priced
  std::vector<BudgetCharge> charges_;
};
