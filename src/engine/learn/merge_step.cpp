// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/merge_step.h"

#include <cmath>

// Prepares the per-class buffers and level volume that merging starts from, sets the penalty of an
// empty half as each level begins, and gives learning its progress line and its stop point between
// blocks.
MergeStep::MergeStep(const LearningContext& learning, const std::vector<uint16_t>& max_cuts)
    : settings_(learning.settings),
      hooks_(learning.hooks),
      pool_(learning.pool),
      zero_counts_(settings_.slots.size(), 0),
      zero_weights_(zero_counts_.size(), 0.0),
      sum_counts_(zero_counts_.size()),
      sum_weights_(zero_weights_.size()),
      total_cuts_(::total_cuts(max_cuts)),
      empty_pen_(settings_.EMPTY_PEN) {
  // Three cuts in all leave an eighth of the starting volume.
  for (int32_t i = 0; i < total_cuts_; ++i) level_volume_ *= 0.5;
}

void MergeStep::begin_level() {
  if (settings_.MODE == 3 && settings_.PENALTY == 3) {
    // Reads level_volume_, which must already be this level's: volume 0.25 with 100 points gives
    // 0.05 plus cst_pen. Other settings keep EMPTY_PEN throughout.
    empty_pen_ = std::sqrt(level_volume_ / static_cast<double>(settings_.NB_TRAIN[0])) + settings_.cst_pen;
  }
}

void report_level(const LearningContext& learning, int32_t depth, int32_t dictionary_size) {
  if (learning.settings.exper_mode == 1) return;
  char line[96];
  std::snprintf(line, sizeof line, "      depth: %2d dictionary size: %d\n", static_cast<int>(depth),
                static_cast<int>(dictionary_size));
  learning.hooks.print(Channel::host_console, line);
}

void checkpoint(const LearningContext& learning, std::size_t extra_bytes) {
  // A pending interrupt is met before the budget is tested.
  learning.hooks.check_interrupt();
  if (learning.budget != nullptr) learning.budget->require(extra_bytes);
}
