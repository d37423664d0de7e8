// SPDX-License-Identifier: GPL-3.0-or-later
// Classification of many points on a team: the points taken a block at a
// time, each block shared out; between blocks, on the calling thread, a
// pending interrupt ends it. The same labels and leaves as classify_points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/hooks.h"
#include "engine/learn/worker_team.h"
#include "engine/point_set.h"
#include "engine/tree/tree.h"

void classify_points_on_team(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves,
                             const Hooks& hooks, WorkerTeam& team);

// The labels of points first .. first + count - 1, handed over on the
// worker that found them (several workers at once, each its own points).
using TakeLabels = std::function<void(std::size_t first, const int16_t* labels, std::size_t count)>;

// The same with a classifier made once for several point sets, the labels
// handed to take a few thousand at a time, for writing them straight where
// they go.
void classify_points_on_team(const Classifier& classifier, const PointSet& points, const TakeLabels& take,
                             const Hooks& hooks, WorkerTeam& team);
