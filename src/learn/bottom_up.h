// The bottom-up programme over one kind of cell key and dictionary: each
// level's cells are merged with their siblings along every dimension into
// the next level's parents, and every parent keeps the cheapest of its leaf
// cost and its cuts. Candidates are met in listing order and, within a cell,
// in increasing dimension; a candidate wins only when strictly cheaper.
#pragma once

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "gateway/run_parameters.h"
#include "learn/finest_level.h"
#include "learn/finest_level_by_sorting.h"
#include "learn/level_plan.h"
#include "learn/optimal_tree.h"
#include "tree/bin_pool.h"

template <class Dict, class Keys>
class BottomUp {
 public:
  using Entry = typename Dict::Entry;

  BottomUp(const Keys& keys, BinPool& pool)
      : keys_(keys),
        pool_(pool),
        rp_(run_parameters()),
        zero_counts_(static_cast<std::size_t>(rp_.NB_C) + 1, 0),
        zero_weights_(static_cast<std::size_t>(rp_.NB_C) + 1, 0.0),
        sum_counts_(zero_counts_.size()),
        sum_weights_(zero_weights_.size()) {}

  Bin* run(const PointSet& points, const std::vector<uint16_t>& max_cuts, const std::vector<double>& weights,
           LevelProgress progress, LearningCounters* counters) {
    Dict current;
    int32_t current_count = 0;
    if constexpr (Keys::kFastPath) {
      current_count = build_finest_level_by_sorting(current, keys_, points, max_cuts, weights, pool_);
    } else {
      current_count = build_finest_level(current, keys_, points, max_cuts, weights, pool_);
    }
    int32_t total_cuts = 0;
    for (uint16_t cuts : max_cuts) total_cuts += cuts;
    level_volume_ = 2.0;
    for (int32_t i = 0; i < total_cuts; ++i) level_volume_ *= 0.5;
    if (counters != nullptr) counters->level_sizes.push_back(current_count);

    for (int32_t c = 0; c < total_cuts; ++c) {
      if (rp_.MODE == 3 && rp_.PENALTY == 3) {
        rp_.EMPTY_PEN = std::sqrt(level_volume_ / static_cast<double>(rp_.NB_TRAIN[0])) + rp_.cst_pen;
      }
      if (rp_.exper_mode != 1 && progress != nullptr) progress(total_cuts - c - 1, current_count);
      Dict next;
      next_count_ = 0;
      const std::vector<Entry*> listing = current.list(current_count);
      if (!merge_by_plan(listing, next)) {
        for (Entry* entry : listing) {
          for (int32_t f = 0; f < keys_.field_count(); ++f) {
            if (keys_.can_coarsen(entry->cell, f)) merge(*entry, f, current, next);
          }
          if (skips_second_meetings()) release_merged(*entry);
        }
      }
      if (counters != nullptr) counters->merge_steps += merge_steps_;
      merge_steps_ = 0;
      level_volume_ *= 2.0;
      release_level(current);
      current = std::move(next);
      current_count = next_count_;
      if (counters != nullptr) counters->level_sizes.push_back(current_count);
    }

    Bin* root = current.root()->bin;
    ++root->Npoint;
    release_level(current);
    return root;
  }

 private:
  void release_level(const Dict& dict) {
    release_entry_bins(dict, [this](Bin* bin) { pool_.release(bin); });
  }

  // With the second meetings skipped, every pair a cell belongs to has been
  // merged once the cell's own steps are done, so the level needs its bin no
  // more: the entry's hold goes back while the bin is still in cache.
  void release_merged(Entry& entry) {
    pool_.release(entry.bin);
    entry.bin = nullptr;
  }

  // The level merged from a LevelPlan, where one fits: the same steps in the
  // same order, with the parents and siblings looked up in the plan. A plan
  // takes 16 bytes per cell and field while it is made and 8 while it is
  // used, on top of the level's bins; with more than three fields that
  // outweighs what it saves.
  bool merge_by_plan(const std::vector<Entry*>& listing, Dict& next) {
    if constexpr (std::is_same_v<Keys, PackedKeys<1>>) {
      constexpr int32_t kMostPlannedFields = 3;
      if (keys_.field_count() > kMostPlannedFields) return false;
      LevelPlan plan;
      if (!plan_level(listing, keys_, next, plan)) return false;
      for (std::size_t i = 0; i < listing.size(); ++i) {
        for (int32_t f = 0; f < plan.fields; ++f) {
          const std::size_t step = i * static_cast<std::size_t>(plan.fields) + static_cast<std::size_t>(f);
          if (plan.parent[step] == LevelPlan::kNone) continue;  // not coarsenable along f
          ++merge_steps_;
          const uint32_t j = plan.sibling[step];
          if (j != LevelPlan::kNone && j < i) continue;  // a second meeting
          decide(*listing[i], f, next.entry(plan.parent[step]), j == LevelPlan::kNone ? nullptr : listing[j]->bin);
        }
        release_merged(*listing[i]);
      }
      return true;
    } else {
      static_cast<void>(listing);
      static_cast<void>(next);
      return false;
    }
  }

  bool skips_second_meetings() const { return Keys::kFastPath && keys_.field_count() <= kMarkBits; }

  // When both halves of a pair are in the level, the pair is met twice: the
  // second meeting finds the parent made or updated by the first, offers the
  // same sum (addition commutes) against a ctr that is already at most that
  // sum, and so changes nothing. The fast path marks the sibling at the first
  // meeting and skips the second.
  void merge(const Entry& entry, int32_t f, Dict& current, Dict& next) {
    ++merge_steps_;
    if (skips_second_meetings() && ((entry.merged_along >> f) & 1u) != 0) return;
    Entry* parent_entry = next.insert_or_find(keys_.parent(entry.cell, f));
    Entry* sibling_entry = current.find(keys_.sibling(entry.cell, f));
    Bin* sib = sibling_entry != nullptr ? sibling_entry->bin : nullptr;
    if (skips_second_meetings() && sib != nullptr) sibling_entry->merged_along |= uint32_t{1} << f;
    decide(entry, f, *parent_entry, sib);
  }

  // The merge step once the parent's entry and the sibling's bin (or none)
  // are known.
  void decide(const Entry& entry, int32_t f, Entry& parent_entry, Bin* sib) {
    Bin* child = entry.bin;
    const int32_t d = keys_.dimension(f);
    const bool odd = keys_.is_odd(entry.cell, f);

    Bin* parent = parent_entry.bin;
    if (parent == nullptr) {
      if (sib != nullptr) {
        for (std::size_t k = 0; k < sum_counts_.size(); ++k) {
          sum_counts_[k] = child->counts()[k] + sib->counts()[k];
          sum_weights_[k] = child->weights()[k] + sib->weights()[k];
        }
        parent = pool_.make(sum_counts_.data(), sum_weights_.data(), level_volume_);
      } else {
        parent = pool_.make(child->counts(), child->weights(), level_volume_);
      }
      parent->compute_ctr();
      parent_entry.bin = parent;
      ++parent->Npoint;
      ++next_count_;
    } else if (sib != nullptr) {
      if (sib->counts()[0] + child->counts()[0] != parent->counts()[0]) std::fputs("Gruh\n", stdout);
    } else {
      if (child->counts()[0] != parent->counts()[0]) std::fputs("Gruh2\n", stdout);
    }

    // A NaN on either side, or an equal cost, keeps what the parent has.
    if (sib != nullptr) {
      if (child->ctr + sib->ctr < parent->ctr) cut(parent, d, odd, child, sib);
    } else if (rp_.EMPTY_PEN + child->ctr < parent->ctr) {
      Bin* empty = pool_.make(zero_counts_.data(), zero_weights_.data(), level_volume_);
      empty->ctr = rp_.EMPTY_PEN;
      cut(parent, d, odd, child, empty);
    }
  }

  void cut(Bin* parent, int32_t d, bool child_is_odd, Bin* child, Bin* other) {
    parent->cut_dir = d;
    parent->nb_leaves = child->nb_leaves + other->nb_leaves;
    parent->ctr = child->ctr + other->ctr;
    if (parent->upper != nullptr) pool_.release(parent->upper);
    if (parent->lower != nullptr) pool_.release(parent->lower);
    parent->upper = child_is_odd ? child : other;
    parent->lower = child_is_odd ? other : child;
    ++other->Npoint;
    ++child->Npoint;
  }

  static constexpr int32_t kMarkBits = 32;  // bits of DictEntry::merged_along

  const Keys& keys_;
  BinPool& pool_;
  RunParameters& rp_;
  std::vector<int32_t> zero_counts_;
  std::vector<double> zero_weights_;
  std::vector<int32_t> sum_counts_;
  std::vector<double> sum_weights_;
  double level_volume_ = 0.0;
  int32_t next_count_ = 0;
  int64_t merge_steps_ = 0;
};
