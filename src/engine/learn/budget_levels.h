// SPDX-License-Identifier: GPL-3.0-or-later
// The programme of a depth budget, over dense tables: for every resolution
// vector of total k up to the budget, the 2^k cells it makes of the cube,
// indexed by their positions' bits (the dimensions in increasing order,
// each position's bits highest first). Counting fills every cell's cost as
// a leaf from the points; choosing then keeps, level by level from the
// finest up, the cheaper of each cell's leaf and its cuts.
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

class BudgetLevels {
 public:
  BudgetLevels(const Settings& settings, const ResolutionVectors& vectors, MemoryBudget& budget);

  // Each cell's cost as a leaf (an empty one's: the empty cost of its
  // parent's level), on the team.
  void count(const BudgetPoints& points, WorkerTeam& team);
  // Each occupied cell's best subtree, finest level first, on the team.
  void choose(WorkerTeam& team);

  // The cost of the best subtree of a cell (of level k, vector number,
  // cell), and for k below the budget what it chose: a dimension of the
  // vectors (kLeafCell, kEmptyCell).
  double cost(int32_t k, uint64_t number, uint32_t cell) const { return cost_[at(k)][place(k, number, cell)]; }
  int32_t choice(int32_t k, uint64_t number, uint32_t cell) const {
    return choice_[at(k)][place(k, number, cell)];
  }
  // What an empty half costs its parent of level k.
  double empty_cost(int32_t k) const { return empty_cost_[at(k)]; }
  const ResolutionVectors& vectors() const { return vectors_; }

  // The least memory of the tables and one worker's scratch, in bytes (saturating).
  static uint64_t table_bytes(const ResolutionVectors& vectors);
  static uint64_t scratch_bytes(const ResolutionVectors& vectors, std::size_t points, std::size_t slots);

 private:
  struct Scratch;
  static std::size_t at(int32_t k) { return static_cast<std::size_t>(k); }
  static std::size_t place(int32_t k, uint64_t number, uint32_t cell) {
    return static_cast<std::size_t>((number << k) | cell);
  }
  void count_cells(int32_t k, uint64_t number, const uint32_t* cells, const BudgetPoints& points, Scratch& scratch);
  void set_leaf_costs(int32_t k, uint64_t number, Scratch& scratch);
  void count_below(std::vector<int32_t>& list, int32_t k, uint64_t number, const BudgetPoints& points,
                   Scratch& scratch, const TaskCheck& check);
  void choose_vector(int32_t k, const int32_t* list);

  const Settings& settings_;
  const ResolutionVectors& vectors_;
  std::vector<UnsetVector<double>> cost_;     // per level
  std::vector<UnsetVector<int32_t>> choice_;  // per level below the budget
  std::vector<double> empty_cost_;            // per level of a parent
  std::vector<BudgetCharge> charges_;
};
