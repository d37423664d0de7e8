// SPDX-License-Identifier: GPL-3.0-or-later
// The tree a depth budget's programme chose, read from its tables top
// down: each node's classes counted from the points in its cell, in their
// order, as the programme counted them.
#pragma once

#include "engine/learn/budget_levels.h"
#include "engine/tree/tree.h"

Tree make_budget_tree(const BudgetLevels& levels, const BudgetPoints& points, const Settings& settings);
