// SPDX-License-Identifier: GPL-3.0-or-later
// A level's listing from the order its cells arrive in: the places of the
// ranks in the pre-order of the AVL tree that inserting them in that order
// makes. The insertions stay on one thread, since each one's rotations
// depend on all before, and the team may do other work meanwhile; the walk
// that numbers the places is shared out.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/cells/rank_tree.h"
#include "engine/left_unset.h"
#include "engine/learn/worker_team.h"

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// arrival: every rank 0..n-1 once, in the order of insertion, into the
// shape emptied over n ranks (reset_shape), which keeps its memory from
// one use to the next. The insertions' wall-clock seconds are added to
// *inserting when given; check is made between blocks of insertions.
void insert_arrivals(const UnsetVector<uint32_t>& arrival, RankTree& shape, double* inserting = nullptr,
                     const TaskCheck& check = TaskCheck());

// The shape emptied over n ranks, as RankTree::reset does; where that took
// new memory, a large shape's pages are touched on the team first, so that
// the insertions do not map them one by one on their thread.
void reset_shape(RankTree& shape, std::size_t n, WorkerTeam& team);

// Inserts arrival[begin..end) into the shape, as insert_arrivals does with
// all of them, the insertions before begin made already; the arrivals
// before ready are known and fetched ahead. check is made between blocks
// of insertions.
void insert_arrival_range(const uint32_t* arrival, std::size_t ready, std::size_t begin, std::size_t end,
                          RankTree& shape, const TaskCheck& check);

// The place of every rank in the shape's pre-order, numbered on the team.
void number_places(const RankTree& shape, WorkerTeam& team, UnsetVector<uint32_t>& position);

// Both, one after the other.
std::vector<uint32_t> listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team,
                                          double* inserting = nullptr);
