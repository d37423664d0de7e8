// SPDX-License-Identifier: GPL-3.0-or-later
// The learned tree copied out of the bins on a team, in Tree's layout
// (pre-order, lower subtree first). A subtree of L leaves takes
// 2 L - 1 nodes, so where each subtree goes is known before it is copied,
// and the subtrees below the first few levels are copied apart.
#pragma once

#include "engine/class_slots.h"
#include "engine/learn/worker_team.h"
#include "engine/tree/bin.h"
#include "engine/tree/tree.h"

// Its bins hold the slots of classes.
Tree copy_tree(const Bin& root, const ClassSlots& classes, WorkerTeam& team);
