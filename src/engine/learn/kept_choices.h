// SPDX-License-Identifier: GPL-3.0-or-later
// Packed learning keeps no bin for a cell while it climbs: each level keeps,
// per cell, the halves it was made of and the halves of its cut, as ranks
// in the level below. Once the root is known, the tree's bins are made from
// them, and each is the bin the cell would have had: its classes summed
// from the same halves in the same order, its label and leaf cost worked
// out the same way, its cost and leaves those of its cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/worker_team.h"
#include "engine/left_unset.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"

// What one level above the finest keeps of its cells, by rank.
struct LevelChoices {
  static constexpr uint32_t kNone = ~uint32_t{0};
  static constexpr uint16_t kLeaf = 0xffff;

  UnsetVector<uint32_t> made_of;    // the half first met
  UnsetVector<uint32_t> made_with;  // its other half, or kNone
  UnsetVector<uint32_t> cut_child;  // the cut's half first met
  UnsetVector<uint32_t> cut_other;  // its other half, or kNone for an empty one
  UnsetVector<uint16_t> cut;        // kLeaf, or field << 1 | 1 when cut_child is the odd half
  double volume = 0.0;              // of the level's cells
  double empty_pen = 0.0;           // of an empty half made at this level

  // What a cell holds here at the least.
  static constexpr std::size_t kBytesPerCell = 4 * sizeof(uint32_t) + sizeof(uint16_t);

  std::size_t size() const { return cut.size(); }
  std::size_t bytes() const {
    return (made_of.capacity() + made_with.capacity() + cut_child.capacity() + cut_other.capacity()) *
               sizeof(uint32_t) +
           cut.capacity() * sizeof(uint16_t);
  }
};

// The finest level's cells: their class slots, slots entries a cell.
struct FinestSums {
  std::size_t slots = 0;
  std::size_t size = 0;
  UnsetVector<int32_t> counts;
  UnsetVector<double> weights;
  double volume = 0.0;
};

// The bins of the tree whose root is the single cell of the top level of
// above (levels 1, 2, ... in order; none when the finest level is the top),
// with a hold from each parent and none on the root, made on the team
// with a lane of pool for each of its workers. dimension[f] is the
// dimension of field f; task_cells, the fewest cells worth a task, also
// sizes the levels worth summing in full.
Bin* make_kept_tree(const FinestSums& finest, const std::vector<LevelChoices>& above,
                    const std::vector<int32_t>& dimension, const Settings& settings, const Hooks& hooks,
                    BinPool& pool, WorkerTeam& team, std::size_t task_cells);
