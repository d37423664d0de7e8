// SPDX-License-Identifier: GPL-3.0-or-later
// A level's listing from the order its cells arrive in: the places of the
// ranks in the pre-order of the AVL tree that inserting them in that order
// makes. The insertions stay on one thread, since each one's rotations
// depend on all before; what can be done apart is done on the team: the
// neighbours each rank finds on arrival, and the walk that numbers the
// places.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/cells/rank_tree.h"
#include "engine/learn/worker_team.h"

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// arrival: every rank 0..n-1 once, in the order of insertion.
// The insertions' wall-clock seconds are added to *inserting when given.
std::vector<uint32_t> listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team,
                                          double* inserting = nullptr);

// The same into position, with the memory of space, both kept from one
// level to the next: on several threads, giving memory back and taking it
// anew costs every thread a pause.
struct ListingSpace {
  std::vector<RankTree::Link> before, after;
  RankTree shape{0};
};
void listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team, std::vector<uint32_t>& position,
                         ListingSpace& space, double* inserting = nullptr);
