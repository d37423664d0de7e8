// The finest level built by sorting rather than by one dictionary lookup
// per point. The points are ordered by cell, and within a cell by point
// index; each cell's run is summed in point order into its bin. The entries
// are made in key order and shaped by inserting the cells' ranks into a
// RankTree in the order of their first points. The dictionary's shape, every
// bin's counts and weights and every addition are therefore those of
// inserting the points one by one, at the cost of a sort.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "cells/dictionary.h"
#include "cells/key_sort.h"
#include "cells/packed_key.h"
#include "gateway/point_set.h"
#include "gateway/run_parameters.h"
#include "learn/finest_level.h"
#include "tree/bin_pool.h"

template <class Key>
struct CellRun {
  Key key;
  uint32_t begin;  // the run's points are order[begin..end)
  uint32_t end;
};

// The points' order by (cell, index) into order, and the runs of equal cells.
template <int W>
std::vector<CellRun<PackedKey<W>>> sort_by_cell(const PackedKeys<W>& keys, const PointSet& points,
                                                std::vector<uint32_t>& order) {
  using Key = PackedKey<W>;
  const std::size_t n = points.size();
  order.resize(n);
  std::vector<CellRun<Key>> runs;
  const auto add_to_runs = [&](const Key& key, std::size_t k) {
    if (runs.empty() || !equal(runs.back().key, key)) {
      runs.push_back(CellRun<Key>{key, static_cast<uint32_t>(k), static_cast<uint32_t>(k)});
    }
    runs.back().end = static_cast<uint32_t>(k + 1);
  };

  visit_in_key_order<W>(
      n, keys.lowest_shift(), [&](std::size_t i) { return keys.finest(points.coord(i)); },
      [&](std::size_t k, const Key& key, uint32_t i) {
        order[k] = i;
        add_to_runs(key, k);
      });
  return runs;
}

// Fills dict with the finest level and returns its number of entries.
template <class Dict, int W>
int32_t build_finest_level_by_sorting(Dict& dict, const PackedKeys<W>& keys, const PointSet& points,
                                      const std::vector<uint16_t>& max_cuts, const std::vector<double>& weights,
                                      BinPool& pool) {
  const RunParameters& rp = run_parameters();
  const std::vector<int32_t> zero_counts(static_cast<std::size_t>(rp.NB_C) + 1, 0);
  const std::vector<double> zero_weights(static_cast<std::size_t>(rp.NB_C) + 1, 0.0);
  const double volume = finest_volume(max_cuts);

  // Entries are made in key order, so run r's entry is entry r and later
  // descents through the dictionary touch nearby memory.
  std::vector<uint32_t> order;
  std::vector<CellRun<PackedKey<W>>> runs = sort_by_cell(keys, points, order);
  std::vector<uint32_t> first_point(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const CellRun<PackedKey<W>>& run = runs[r];
    Bin* bin = pool.make(zero_counts.data(), zero_weights.data(), volume);
    for (uint32_t k = run.begin; k < run.end; ++k) add_point(*bin, points, weights, order[k]);
    first_point[r] = order[run.begin];
    DictEntry<PackedKey<W>>* entry = dict.prepare(run.key);
    entry->bin = bin;
    ++bin->Npoint;
  }
  const auto dict_size = static_cast<int32_t>(runs.size());
  std::vector<CellRun<PackedKey<W>>>().swap(runs);

  // The cells' ranks enter the shape in the order of their first points:
  // order now marks, at each run's first point, which run starts there.
  constexpr uint32_t kNoRun = std::numeric_limits<uint32_t>::max();
  std::fill(order.begin(), order.end(), kNoRun);
  for (std::size_t r = 0; r < first_point.size(); ++r) order[first_point[r]] = static_cast<uint32_t>(r);
  RankTree shape(first_point.size());
  for (uint32_t r : order) {
    if (r != kNoRun) shape.insert(r);
  }
  dict.adopt_shape(shape);

  for (auto* entry : dict.list(dict_size)) {
    entry->bin->update_label();
    entry->bin->compute_ctr();
  }
  return dict_size;
}
