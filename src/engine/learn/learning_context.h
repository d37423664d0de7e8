// What every stage of one learning works with: its settings, its output,
// the pool its bins come from and the team its work is shared out to.
// Nothing else is shared between stages.
#pragma once

#include <cstdint>

#include "engine/hooks.h"
#include "engine/learn/worker_team.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"

struct LearningContext {
  const Settings& settings;
  const Hooks& hooks;
  BinPool& pool;  // a lane for each of the team's workers
  WorkerTeam& team;
  int32_t task_cells = 1024;  // the fewest cells worth a task of their own
};
