// SPDX-License-Identifier: GPL-3.0-or-later
// What every stage of one learning works with: its settings, its output,
// the pool its bins come from, the team its work is shared out to and the
// memory budget. Nothing else is shared between stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/hooks.h"
#include "engine/learn/worker_team.h"
#include "engine/memory_budget.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"

struct LearningContext {
  const Settings& settings;
  const Hooks& hooks;
  BinPool& pool;  // a lane for each of the team's workers
  WorkerTeam& team;
  int32_t task_cells = 1024;       // the fewest cells worth a task of their own
  MemoryBudget* budget = nullptr;  // what the levels charge; null: no limit
};

// Between two blocks of work, on the calling thread: ends the call when an
// interrupt is pending, or when extra_bytes more than what is charged would
// pass the budget.
void checkpoint(const LearningContext& learning, std::size_t extra_bytes = 0);
