// SPDX-License-Identifier: GPL-3.0-or-later
// Learning under a depth budget: the optimal tree among those with at most
// max_cuts[d] cuts along d and at most max_depth cuts in all on any path.
//
// A cell's best subtree depends only on the cell, since a cell of total
// resolution k has max_depth - k cuts left whichever order its cuts came
// in. So the programme runs over the cells of total resolution 0..max_depth
// of every resolution vector, the cells at max_depth taken as leaves. The
// cells of one resolution vector are held densely (2^k of them, indexed by
// their positions' bits), so a cell's halves are found by arithmetic.
//
// Each cell's classes are counted from the points, in the order of the
// points, and, as in a new parent, its total is the sum of its classes in
// class order and its label has no class without weight (outside MODE 3):
// a budget that binds stops every path short of the finest cells. An empty half costs the empty cost of its
// parent's level and is a leaf with its parent's volume, as without a
// budget. Ties: a cut is made only when strictly cheaper than the leaf,
// and among cuts of equal cost the one along the lowest dimension wins
// (NaN never wins). Whatever the thread count, the tree is the same.
//
// When max_depth is at least the sum of max_cuts the budget binds nothing,
// and the tree is learn()'s, bit for bit, ties included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/optimal_tree.h"
#include "engine/point_set.h"
#include "engine/point_weights.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"

class WorkerTeam;

// No budget: every path may take all its cuts.
constexpr int32_t kNoDepthBudget = -1;
constexpr int32_t kMostBudgetedDepth = 30;

// Whether a budget binds: max_depth is not negative and below the sum of max_cuts.
bool depth_budget_binds(const std::vector<uint16_t>& max_cuts, int32_t max_depth);

// The optimal tree under both limits (see above); max_depth negative is no
// budget. A budget that binds takes at most kMostBudgetedDepth cuts on a
// path (a cell's index holds one bit per cut). On the caller's team, or
// on a team of options.threads.
Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                        const LearningOptions& options = {}, LearningCounters* counters = nullptr);
Tree learn_within_depth(const Settings& settings, const PointSet& points, const std::vector<uint16_t>& max_cuts,
                        int32_t max_depth, const PointWeights& weights, const Hooks& hooks,
                        const LearningOptions& options = {}, LearningCounters* counters = nullptr);

// Learnings of one training set under one budget whose settings differ
// only in their penalty (PENALTY, pen_wt, cst_pen, EMPTY_PEN, the deviation
// table; the mode, classes and totals alike): the points are counted once
// for them all, the cells priced and chosen for each in turn. Tree i is
// learn_within_depth's for *each[i], bit for bit; memory is what one of
// them takes.
std::vector<Tree> learn_each_within_depth(const std::vector<const Settings*>& each, const PointSet& points,
                                          const std::vector<uint16_t>& max_cuts, int32_t max_depth,
                                          const PointWeights& weights, const Hooks& hooks, WorkerTeam& team,
                                          const LearningOptions& options = {});

// What a budgeted learning of count points on threads workers holds at the
// least, in bytes (saturating at the largest size): for every cell of total
// resolution up to max_depth its cost (and, for learnings that share their
// counting, its loss and counts), what each coarser one chose, and each
// worker's scratch; 0 when the budget binds nothing (learning is
// then learn()'s, with its own estimate). learn_within_depth refuses a call
// whose memory limit is below it before it reads a point.
std::size_t depth_budget_bytes(const Settings& settings, const std::vector<uint16_t>& max_cuts, int32_t max_depth,
                               std::size_t count, int32_t threads);

// The work of a budgeted learning, in point visits: every point is counted
// once into each resolution vector of total resolution up to max_depth
// (saturating); 0 when the budget binds nothing. For choosing a budget that
// a call can afford.
uint64_t depth_budget_work(const std::vector<uint16_t>& max_cuts, int32_t max_depth, std::size_t count);
