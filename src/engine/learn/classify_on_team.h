// SPDX-License-Identifier: GPL-3.0-or-later
// Classification of many points on a team: the points taken a block at a
// time, each block shared out; between blocks, on the calling thread, a
// pending interrupt ends it. The same labels and leaves as classify_points.
#pragma once

#include <cstdint>

#include "engine/hooks.h"
#include "engine/learn/worker_team.h"
#include "engine/point_set.h"
#include "engine/tree/tree.h"

void classify_points_on_team(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves,
                             const Hooks& hooks, WorkerTeam& team);
