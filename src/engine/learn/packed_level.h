// SPDX-License-Identifier: GPL-3.0-or-later
// One level of cells for packed learning, laid out by key order rather than
// as a linked tree: the keys sorted, and at each cell's rank what its bin
// would hold and its place in the level's listing (the pre-order of the AVL
// tree the cells would have formed had they been inserted one by one),
// which is all learning needs of that tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/cells/key_sort.h"
#include "engine/cells/packed_key.h"
#include "engine/cells/rank_tree.h"
#include "engine/left_unset.h"
#include "engine/learn/finest_level.h"
#include "engine/learn/kept_choices.h"
#include "engine/learn/learning_context.h"
#include "engine/learn/listing.h"
#include "engine/learn/parallel_sort.h"
#include "engine/learn/worker_team.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"
#include "platform/prefetch.h"

// A level's columns are written in full whenever they grow, so growing
// one leaves its new entries unset.
template <int W>
struct PackedLevel {
  std::size_t slots = 0;  // class slots per cell, slot 0 included
  UnsetVector<PackedKey<W>> keys;       // increasing: index = rank
  UnsetVector<uint32_t> listing_place;  // of each rank in the listing
  // Each cell as a leaf: its points and their weight, in all (slot 0) and
  // class by class, slots entries a cell.
  UnsetVector<int32_t> counts;
  UnsetVector<double> weights;
  // Its subtree's cost and leaves, and its point count: a merge reads them
  // for every candidate, through two cursors on each field at once, so they
  // are one record a cell (a stream a cursor, not three).
  struct Subtree {
    double ctr;
    int32_t points;
    int32_t leaves;
  };
  static_assert(sizeof(Subtree) == 16, "a subtree record has no padding");
  UnsetVector<Subtree> subtree;
  LevelChoices choices;  // above the finest level

  std::size_t size() const { return keys.size(); }
  // What its arrays take.
  std::size_t bytes() const {
    return keys.capacity() * sizeof(PackedKey<W>) + listing_place.capacity() * sizeof(uint32_t) +
           counts.capacity() * sizeof(int32_t) + weights.capacity() * sizeof(double) +
           subtree.capacity() * sizeof(Subtree) + choices.bytes();
  }
  const int32_t* counts_of(std::size_t r) const { return counts.data() + r * slots; }
  const double* weights_of(std::size_t r) const { return weights.data() + r * slots; }

  void clear() {  // capacity kept
    listing_place.clear();
    each_formed_column(true, [](auto& column, std::size_t) { column.clear(); });
  }
  // Room for n cells in every column a merge forms, none of it touched.
  void reserve(std::size_t n) {
    each_formed_column(true, [&](auto& column, std::size_t per_cell) { column.reserve(n * per_cell); });
  }
  // Every column a merge forms, or the finest level's without the choices.
  void resize(std::size_t n, bool with_choices = true) {
    each_formed_column(with_choices, [&](auto& column, std::size_t per_cell) { column.resize(n * per_cell); });
  }
  // each(column, entries a cell) for every column a merge forms, the
  // listing aside, and the choices only with_choices.
  template <class Each>
  void each_formed_column(bool with_choices, Each&& each) {
    each(keys, 1);
    each(counts, slots);
    each(weights, slots);
    each(subtree, 1);
    if (!with_choices) return;
    each(choices.made_of, 1);
    each(choices.made_with, 1);
    each(choices.cut_child, 1);
    each(choices.cut_other, 1);
    each(choices.cut, 1);
  }

  // What a cell takes in the columns a merge forms, the listing aside.
  static std::size_t cell_bytes(std::size_t slots) {
    return sizeof(PackedKey<W>) + slots * (sizeof(int32_t) + sizeof(double)) + sizeof(Subtree) +
           4 * sizeof(uint32_t) + sizeof(uint16_t);
  }
};

// The training points in (cell, index) order, each as its index and class
// slot in one word: summing a cell's run then reads the slots in order, not
// the labels all over memory. Above them may sit the cell's bits, which are
// not read back.
struct PointsInCellOrder {
  PointsInCellOrder(std::size_t slots, std::size_t points)
      : slot_bits(bits_for(slots - 1)), index_bits(bits_for(points > 0 ? points - 1 : 0)) {}
  UnsetVector<uint64_t> words;
  const int32_t slot_bits;
  const int32_t index_bits;

  uint32_t index(std::size_t k) const {
    return static_cast<uint32_t>((words[k] >> slot_bits) & ((uint64_t{1} << index_bits) - 1));
  }
  int32_t slot(std::size_t k) const { return static_cast<int32_t>(words[k] & ((uint64_t{1} << slot_bits) - 1)); }
  uint64_t word_of(std::size_t index, int32_t slot) const {
    return (uint64_t{index} << slot_bits) | static_cast<uint64_t>(slot);
  }
};

// The finest level's passes over points and cells go in blocks of this
// many: a few nanoseconds an item, so a block is worth handing out, and
// 200,000 points already keep eight threads busy.
constexpr std::size_t kFinestBlock = std::size_t{1} << 14;

// When a key, a point's index and its slot fit one word together: the
// points ordered by (cell, index) into order, and each cell's key, first
// point and first place in order, as visit_in_key_order gives them, with
// the words made, the runs found and their entries filled block by block
// (by the calling thread alone below two blocks), checked as they go.
// False when it does not apply.
template <int W>
bool order_points_in_words(const LearningContext& learning, const PackedKeys<W>& keys, const PointSet& points,
                           PackedLevel<W>& level, PointsInCellOrder& order, UnsetVector<uint32_t>& first_point,
                           UnsetVector<uint32_t>& run_start) {
  WorkerTeam& team = learning.team;
  const std::size_t n = points.size();
  const int32_t low_bits = order.index_bits + order.slot_bits;  // below the cell's bits
  const int32_t lowest_shift = keys.lowest_shift();
  const int32_t key_bits = 64 - lowest_shift;
  if (W != 1 || key_bits + low_bits > 64) return false;
  const std::vector<int32_t>& slot_of = learning.settings.slots.slot_of;
  const int32_t blocks = task_count(team, n, kFinestBlock);
  UnsetVector<uint64_t>& packed = order.words;
  packed.resize(n);  // every entry written below, block by block
  for_each_in_blocks(team, n, kFinestBlock, [&](std::size_t i, int32_t) {
    const uint64_t cell = key_bits == 0 ? 0 : keys.finest(points.coord(i)).w[0] >> lowest_shift;
    packed[i] = (cell << low_bits) | order.word_of(i, slot_of[static_cast<std::size_t>(points.labels[i])]);
  });
  // Already in index order: a stable sort by the cell's bits is enough.
  radix_sort(packed.data(), n, low_bits, low_bits + key_bits, team);
  const auto starts_run = [&](std::size_t k) { return k == 0 || (packed[k] >> low_bits) != (packed[k - 1] >> low_bits); };
  std::vector<std::size_t> first_run(static_cast<std::size_t>(blocks) + 1, 0);
  team.run(blocks, [&](int32_t b, int32_t worker) {
    std::size_t runs = 0;
    each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker},
                 [&](std::size_t k) { runs += starts_run(k) ? 1 : 0; });
    first_run[static_cast<std::size_t>(b) + 1] = runs;
  });
  for (std::size_t b = 1; b < first_run.size(); ++b) first_run[b] += first_run[b - 1];
  const std::size_t cells = first_run.back();
  level.keys.resize(cells);
  first_point.resize(cells);
  run_start.resize(cells);
  team.run(blocks, [&](int32_t b, int32_t worker) {
    std::size_t r = first_run[static_cast<std::size_t>(b)];
    each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker}, [&](std::size_t k) {
      if (!starts_run(k)) return;
      const uint64_t cell = packed[k] >> low_bits;
      level.keys[r].w[0] = key_bits == 0 ? 0 : cell << lowest_shift;
      first_point[r] = order.index(k);
      run_start[r] = static_cast<uint32_t>(k);
      ++r;
    });
  });
  return true;
}

// How many points ahead the finest level's sums fetch a point's weight.
constexpr uint32_t kWeightsAhead = 64;

// The finest level. The points are ordered by (cell, index) and each cell's
// run is summed in point order; the listing is that of inserting the cells
// in the order of their first points. Every cell's counts, weights and
// additions, and the listing, are therefore those of inserting the points
// one by one into the cells' bins.
template <int W>
PackedLevel<W> build_finest_packed_level(const LearningContext& learning, const PackedKeys<W>& keys,
                                         const PointSet& points, const std::vector<uint16_t>& max_cuts,
                                         const PointWeights& weights, double* inserting = nullptr) {
  const double volume = finest_volume(max_cuts);
  const std::size_t n = points.size();

  PackedLevel<W> level;
  level.slots = learning.settings.slots.size();
  PointsInCellOrder order(level.slots, n);
  // Of each cell, by rank, written as the cells are found: its first point
  // and where its points begin in order.
  UnsetVector<uint32_t> first_point;
  UnsetVector<uint32_t> run_start;
  if (!order_points_in_words(learning, keys, points, level, order, first_point, run_start)) {
    order.words.resize(n);  // every entry written as the points are visited
    const std::vector<int32_t>& slot_of = learning.settings.slots.slot_of;
    visit_in_key_order<W>(
      n, keys.lowest_shift(), [&](std::size_t i) { return keys.finest(points.coord(i)); },
      [&](std::size_t k, const PackedKey<W>& key, uint32_t i) {
        if ((k + 1) % kPointsPerInterruptCheck == 0) checkpoint(learning);
        order.words[k] = order.word_of(i, slot_of[static_cast<std::size_t>(points.labels[i])]);
        if (level.keys.empty() || !equal(level.keys.back(), key)) {
          level.keys.push_back(key);
          first_point.push_back(i);
          run_start.push_back(static_cast<uint32_t>(k));
        }
      },
      [&](UnsetVector<uint64_t>& values, int32_t from, int32_t to) { radix_sort(values, from, to, learning.team); });
  }
  const std::size_t cells = level.keys.size();
  // The cells are known: their columns must fit before any is filled.
  checkpoint(learning, cells * (PackedLevel<W>::cell_bytes(level.slots) + sizeof(uint32_t)));
  WorkerTeam& team = learning.team;

  // Ranks enter the shape in the order of their cells' first points.
  const int32_t rank_bits = bits_for(cells - 1);
  const auto by_blocks = [&](auto&& each) {
    for_each_in_blocks(team, cells, kFinestBlock, [&](std::size_t r, int32_t) { each(r); });
  };
  UnsetVector<uint64_t> arrival(cells);  // every entry written below
  by_blocks([&](std::size_t r) { arrival[r] = (uint64_t{first_point[r]} << rank_bits) | r; });
  UnsetVector<uint32_t>().swap(first_point);
  radix_sort(arrival.data(), cells, rank_bits, rank_bits + bits_for(n - 1), team);
  const uint64_t rank_mask = (uint64_t{1} << rank_bits) - 1;
  UnsetVector<uint32_t> ranks(cells);  // every entry written below
  by_blocks([&](std::size_t k) { ranks[k] = static_cast<uint32_t>(arrival[k] & rank_mask); });
  UnsetVector<uint64_t>().swap(arrival);

  // Every cell's entries are written by the task that sums its points.
  level.resize(cells, false);
  run_start.push_back(static_cast<uint32_t>(n));
  // The shape is made on one thread (task 0) while the others sum the
  // cells apart: each cell's points are added in point order, whoever adds
  // them, and the cell labelled and costed as its bin would be.
  RankTree shape(0);
  reset_shape(shape, cells, team);
  const int32_t cell_tasks = task_count(team, cells, static_cast<std::size_t>(learning.task_cells));
  team.run(cell_tasks + 1, [&](int32_t task, int32_t worker) {
    const TaskCheck check{&team, worker};
    if (task == 0) {
      insert_arrivals(ranks, shape, inserting, check);
      return;
    }
    const int32_t t = task - 1;
    const Settings& settings = learning.settings;
    const std::size_t slots = level.slots;
    const std::size_t first_cell = task_begin(cells, cell_tasks, t);
    const std::size_t end_cell = task_begin(cells, cell_tasks, t + 1);
    // The weights are read all over memory; fetching a few points ahead
    // overlaps their misses, which would otherwise come one after another.
    const double* const weight_values = weights.values();
    const uint32_t last = run_start[end_cell];
    each_checked(first_cell, end_cell, check, [&](std::size_t r) {
      int32_t* const counts = level.counts.data() + r * slots;
      double* const sums = level.weights.data() + r * slots;
      std::fill(counts, counts + slots, 0);
      std::fill(sums, sums + slots, 0.0);
      for (uint32_t k = run_start[r]; k < run_start[r + 1]; ++k) {
        if (weight_values != nullptr && last - k > kWeightsAhead) prefetch(weight_values + order.index(k + kWeightsAhead));
        add_to_slot(counts, sums, order.slot(k), weights[order.index(k)]);
      }
      const int16_t label = label_of_weights(sums, volume, settings);
      level.subtree[r] = {leaf_cost(settings, counts, sums, label, volume), counts[0], 1};
    });
  });
  UnsetVector<uint32_t>().swap(run_start);
  UnsetVector<uint64_t>().swap(order.words);
  UnsetVector<uint32_t>().swap(ranks);
  number_places(shape, team, level.listing_place);
  return level;
}
