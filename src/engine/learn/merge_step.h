// SPDX-License-Identifier: GPL-3.0-or-later
// The merge step both learning paths share, and the walk over the levels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/learn/learning_context.h"
#include "engine/learn/optimal_tree.h"

// A cell's bin (and its sibling's, or none) offered to their parent, and
// what the levels have in common: the volume of the cells being formed and
// the cost of an empty cell, which in MODE 3 with PENALTY 3 depends on it.
class MergeStep {
 public:
  MergeStep(const LearningContext& learning, const std::vector<uint16_t>& max_cuts);

  // Levels above the finest: the sum of max_cuts.
  int32_t total_cuts() const { return total_cuts_; }
  double empty_pen() const { return empty_pen_; }
  // Of the cells being formed.
  double level_volume() const { return level_volume_; }

  // Before and after forming each level, coarsest last.
  void begin_level();
  void end_level() { level_volume_ *= 2.0; }

  // One step along dimension d; child_is_odd tells which half child is.
  // A parent that is still null is made here from the pair, with the
  // level's hold; the parent then keeps the cheaper of what it has and the
  // cut between the pair, an equal cost or a NaN keeping what it has.
  void offer(Bin* child, Bin* sib, int32_t d, bool child_is_odd, Bin*& parent);

 private:
  void cut(Bin* parent, int32_t d, bool child_is_odd, Bin* child, Bin* other);

  const Settings& settings_;
  const Hooks& hooks_;
  BinPool& pool_;
  std::vector<int32_t> zero_counts_;
  std::vector<double> zero_weights_;
  std::vector<int32_t> sum_counts_;
  std::vector<double> sum_weights_;
  int32_t total_cuts_ = 0;
  double level_volume_ = 2.0;
  double empty_pen_;
};

// Inline: it runs once per merge step.
inline void MergeStep::offer(Bin* child, Bin* sib, int32_t d, bool child_is_odd, Bin*& parent) {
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
    parent->compute_ctr(settings_, hooks_);
    hold(parent);
  } else if (sib != nullptr) {
    if (sib->counts()[0] + child->counts()[0] != parent->counts()[0]) hooks_.print(Channel::standard_output, "Gruh\n");
  } else {
    if (child->counts()[0] != parent->counts()[0]) hooks_.print(Channel::standard_output, "Gruh2\n");
  }

  if (sib != nullptr) {
    if (child->ctr + sib->ctr < parent->ctr) cut(parent, d, child_is_odd, child, sib);
  } else if (empty_pen_ + child->ctr < parent->ctr) {
    Bin* empty = pool_.make(zero_counts_.data(), zero_weights_.data(), level_volume_);
    empty->ctr = empty_pen_;
    cut(parent, d, child_is_odd, child, empty);
  }
}

inline void MergeStep::cut(Bin* parent, int32_t d, bool child_is_odd, Bin* child, Bin* other) {
  parent->cut_dir = d;
  parent->nb_leaves = child->nb_leaves + other->nb_leaves;
  parent->ctr = child->ctr + other->ctr;
  if (parent->upper != nullptr) pool_.release(parent->upper);
  if (parent->lower != nullptr) pool_.release(parent->lower);
  parent->upper = child_is_odd ? child : other;
  parent->lower = child_is_odd ? other : child;
  hold(other);
  hold(child);
}

// Prints a level's progress line when exper_mode asks for it.
void report_level(const LearningContext& learning, int32_t depth, int32_t dictionary_size);

// Forms the step.total_cuts() levels above the finest, one after another, and
// returns the root's bin with a hold for the caller. A Learner provides
// Level, size(level), bytes(level), merge(current) -> next (its steps
// counted in merge_steps) and release(level), and root(level). Each level's
// arrays are charged to the budget while it lives, and an interrupt is
// looked for before each level.
template <class Learner>
Bin* climb_levels(const LearningContext& learning, Learner& learner, typename Learner::Level current, MergeStep& step,
                  LearningCounters* counters) {
  const int32_t total_cuts = step.total_cuts();
  const auto charge = [&](const typename Learner::Level& level) {
    return learning.budget == nullptr ? BudgetCharge() : BudgetCharge(*learning.budget, learner.bytes(level));
  };
  BudgetCharge current_charge = charge(current);
  if (counters != nullptr) counters->level_sizes.push_back(learner.size(current));
  for (int32_t c = 0; c < total_cuts; ++c) {
    checkpoint(learning);
    step.begin_level();
    if (counters != nullptr) counters->empty_pens.push_back(step.empty_pen());
    report_level(learning, total_cuts - c - 1, learner.size(current));
    typename Learner::Level next = learner.merge(current);
    BudgetCharge next_charge = charge(next);
    if (counters != nullptr) counters->merge_steps += learner.merge_steps;
    learner.merge_steps = 0;
    step.end_level();
    learner.release(current);
    current = std::move(next);
    current_charge = std::move(next_charge);
    if (counters != nullptr) counters->level_sizes.push_back(learner.size(current));
  }
  Bin* root = learner.root(current);
  hold(root);
  learner.release(current);
  return root;
}
