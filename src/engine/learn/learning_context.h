// What every stage of one learning works with: its settings, its output
// and the pool its bins come from. Nothing else is shared between stages.
#pragma once

#include "engine/hooks.h"
#include "engine/settings.h"
#include "engine/tree/bin_pool.h"

struct LearningContext {
  const Settings& settings;
  const Hooks& hooks;
  BinPool& pool;
};
