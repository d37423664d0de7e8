// What every stage of one learning works with: its settings, its output,
// the pool its bins come from and the memory budget. Nothing else is shared
// between stages.
#pragma once

#include <cstddef>

#include "engine/hooks.h"
#include "engine/memory_budget.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"

struct LearningContext {
  const Settings& settings;
  const Hooks& hooks;
  BinPool& pool;
  MemoryBudget* budget = nullptr;  // what the levels charge; null: no limit
};

// Between two blocks of work, on the calling thread: ends the call when an
// interrupt is pending, or when extra_bytes more than what is charged would
// pass the budget.
void checkpoint(const LearningContext& learning, std::size_t extra_bytes = 0);
