// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/listing.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using Link = RankTree::Link;
constexpr Link kNone = RankTree::kNone;

// A shape of fewer nodes (16 bytes each) takes a few pages: not worth a run.
constexpr std::size_t kTouchedOnTeamFrom = std::size_t{1} << 16;

// Numbers the subtree at node in pre-order from place on.
void number_subtree(const RankTree& shape, Link node, uint32_t place, UnsetVector<uint32_t>& position,
                    const TaskCheck& check) {
  std::vector<Link> pending;  // right subtrees still to number
  uint32_t since_check = 0;
  while (node != kNone || !pending.empty()) {
    if (++since_check == kPointsPerInterruptCheck) {
      since_check = 0;
      check();
    }
    if (node == kNone) {
      node = pending.back();
      pending.pop_back();
    }
    position[node] = place++;
    if (shape.right(node) != kNone) pending.push_back(shape.right(node));
    node = shape.left(node);
  }
}

}  // namespace

void insert_arrivals(const UnsetVector<uint32_t>& arrival, RankTree& shape, double* inserting,
                     const TaskCheck& check) {
  const auto start = std::chrono::steady_clock::now();
  insert_arrival_range(arrival.data(), arrival.size(), 0, arrival.size(), shape, check);
  if (inserting != nullptr) *inserting += seconds_since(start);
}

void reset_shape(RankTree& shape, std::size_t n, WorkerTeam& team) {
  if (!shape.reset(n) || team.size() == 1 || n < kTouchedOnTeamFrom) return;
  const int32_t parts = team.size();
  team.run(parts, [&](int32_t part, int32_t) {
    shape.touch_pages(static_cast<std::size_t>(part), static_cast<std::size_t>(parts));
  });
}

void insert_arrival_range(const uint32_t* arrival, std::size_t ready, std::size_t begin, std::size_t end,
                          RankTree& shape, const TaskCheck& check) {
  for (std::size_t first = begin; first < end; first += kPointsPerInterruptCheck) {
    if (first > begin) check();
    shape.insert_range(arrival, ready, first, std::min<std::size_t>(end, first + kPointsPerInterruptCheck));
  }
}

std::vector<uint32_t> listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team, double* inserting) {
  RankTree shape(0);
  reset_shape(shape, arrival.size(), team);
  insert_arrivals(UnsetVector<uint32_t>(arrival.begin(), arrival.end()), shape, inserting);
  UnsetVector<uint32_t> position;
  number_places(shape, team, position);
  return std::vector<uint32_t>(position.begin(), position.end());
}

void number_places(const RankTree& shape, WorkerTeam& team, UnsetVector<uint32_t>& position) {
  const std::size_t n = shape.size();
  position.resize(n);  // every rank is in the shape, and numbered below
  if (n == 0) return;
  // The subtrees below the first few levels are numbered apart: a node
  // covering ranks lo.. comes at place p, its left child at p + 1 and its
  // right child after the left subtree's (rank - lo) places.
  struct Subtree {
    Link node;
    uint32_t lo;
    uint32_t place;
  };
  std::vector<Subtree> frontier{{shape.root(), 0, 0}};
  // A few thousand places are worth sharing: the next level's first
  // meetings wait for them, and the team is awake from the run before.
  const std::size_t wanted = team.size() > 1 && n > (1 << 12) ? 8 * static_cast<std::size_t>(team.size()) : 1;
  while (frontier.size() < wanted) {
    std::vector<Subtree> deeper;
    for (const Subtree& s : frontier) {
      position[s.node] = s.place;
      const Link l = shape.left(s.node);
      const Link r = shape.right(s.node);
      if (l != kNone) deeper.push_back({l, s.lo, s.place + 1});
      if (r != kNone) deeper.push_back({r, s.node + 1, s.place + 1 + (s.node - s.lo)});
    }
    if (deeper.empty()) {
      frontier.clear();
      break;
    }
    frontier = std::move(deeper);
  }
  team.run(static_cast<int32_t>(frontier.size()), [&](int32_t t, int32_t worker) {
    const Subtree& s = frontier[static_cast<std::size_t>(t)];
    number_subtree(shape, s.node, s.place, position, TaskCheck{&team, worker});
  });
}
