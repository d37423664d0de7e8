#include "engine/learn/merge_step.h"

#include <cmath>

MergeStep::MergeStep(BinPool& pool, const std::vector<uint16_t>& max_cuts)
    : pool_(pool),
      rp_(run_parameters()),
      zero_counts_(static_cast<std::size_t>(rp_.NB_C) + 1, 0),
      zero_weights_(static_cast<std::size_t>(rp_.NB_C) + 1, 0.0),
      sum_counts_(zero_counts_.size()),
      sum_weights_(zero_weights_.size()) {
  for (uint16_t cuts : max_cuts) total_cuts_ += cuts;
  for (int32_t i = 0; i < total_cuts_; ++i) level_volume_ *= 0.5;
}

void MergeStep::begin_level() {
  if (rp_.MODE == 3 && rp_.PENALTY == 3) {
    rp_.EMPTY_PEN = std::sqrt(level_volume_ / static_cast<double>(rp_.NB_TRAIN[0])) + rp_.cst_pen;
  }
}
