// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's public header: what a front end or the toolbox core uses to
// make settings, learn a tree, classify points and measure the tree. The
// engine is host-free; it prints and checks for interrupts only through
// the hooks its caller supplies.
#pragma once

#include "engine/failure.h"
#include "engine/hooks.h"
#include "engine/learn/classify_on_team.h"
#include "engine/learn/depth_budget.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/worker_team.h"
#include "engine/left_unset.h"
#include "engine/memory_budget.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/tree.h"

// Along one dimension a path halves a cell at most this often: cells are
// packed, and classified, at that resolution.
constexpr int32_t kMostCutsPerDimension = 16;
// Classes are held in 16 bits inside.
constexpr int32_t kMostClasses = 32767;
