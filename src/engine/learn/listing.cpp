// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/listing.h"

#include <chrono>
#include <utility>

namespace {

using Link = RankTree::Link;
constexpr Link kNone = RankTree::kNone;

// For every rank, the nearest rank on one side (step -1: below, +1: above)
// that arrived earlier: the neighbour it finds there on arrival. A stack of
// ranks of increasing arrival gives all of them in one pass.
void nearest_earlier(const std::vector<uint32_t>& time, int step, std::vector<Link>& nearest) {
  const std::size_t n = time.size();
  std::vector<Link> stack;
  for (std::size_t k = 0; k < n; ++k) {
    const auto r = static_cast<Link>(step > 0 ? n - 1 - k : k);
    while (!stack.empty() && time[stack.back()] > time[r]) stack.pop_back();
    nearest[r] = stack.empty() ? kNone : stack.back();
    stack.push_back(r);
  }
}

// Numbers the subtree at node in pre-order from place on.
void number_subtree(const RankTree& shape, Link node, uint32_t place, std::vector<uint32_t>& position) {
  std::vector<Link> pending;  // right subtrees still to number
  while (node != kNone || !pending.empty()) {
    if (node == kNone) {
      node = pending.back();
      pending.pop_back();
    }
    position[node] = place++;
    if (shape.right(node) != kNone) pending.push_back(shape.right(node));
    node = shape.left(node);
  }
}

// The team finds each rank's neighbours on arrival first (time is scratch
// here), and the calling thread then inserts the ranks.
void insert_with_neighbours(const std::vector<uint32_t>& arrival, WorkerTeam& team, std::vector<uint32_t>& time,
                            ListingSpace& space, double* inserting) {
  const std::size_t n = arrival.size();
  const int32_t fill_tasks = task_count(team, n, 1 << 16);
  team.run(fill_tasks, [&](int32_t t, int32_t) {
    for (std::size_t i = task_begin(n, fill_tasks, t); i < task_begin(n, fill_tasks, t + 1); ++i) {
      time[arrival[i]] = static_cast<uint32_t>(i);
    }
  });
  std::vector<Link>& before = space.before;
  std::vector<Link>& after = space.after;
  before.resize(n);
  after.resize(n);
  const int32_t sides = team.size() > 1 && n > (1 << 14) ? 2 : 1;
  team.run(sides, [&](int32_t t, int32_t) {
    if (t == 0) nearest_earlier(time, -1, before);
    if (t == 1 || sides == 1) nearest_earlier(time, 1, after);
  });

  const auto start = std::chrono::steady_clock::now();
  RankTree& shape = space.shape;
  shape.reset(n);
  for (uint32_t r : arrival) shape.insert_between(r, before[r], after[r]);
  if (inserting != nullptr) *inserting += seconds_since(start);
}

}  // namespace

std::vector<uint32_t> listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team, double* inserting) {
  std::vector<uint32_t> position;
  ListingSpace space;
  listing_of_arrivals(arrival, team, position, space, inserting);
  return position;
}

void listing_of_arrivals(const std::vector<uint32_t>& arrival, WorkerTeam& team, std::vector<uint32_t>& position,
                         ListingSpace& space, double* inserting) {
  const std::size_t n = arrival.size();
  position.assign(n, kNone);
  if (n == 0) return;
  RankTree& shape = space.shape;
  if (team.size() == 1) {
    // Alone, the shape's bitmaps find each arrival's neighbours as it
    // comes, in a few word reads, cheaper than two passes ahead.
    const auto start = std::chrono::steady_clock::now();
    shape.reset(n);
    for (uint32_t r : arrival) shape.insert(r);
    if (inserting != nullptr) *inserting += seconds_since(start);
  } else {
    insert_with_neighbours(arrival, team, position, space, inserting);
  }

  // The subtrees below the first few levels are numbered apart: a node
  // covering ranks lo.. comes at place p, its left child at p + 1 and its
  // right child after the left subtree's (rank - lo) places.
  struct Subtree {
    Link node;
    uint32_t lo;
    uint32_t place;
  };
  std::vector<Subtree> frontier{{shape.root(), 0, 0}};
  const std::size_t wanted = team.size() > 1 && n > (1 << 16) ? 8 * static_cast<std::size_t>(team.size()) : 1;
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
  team.run(static_cast<int32_t>(frontier.size()), [&](int32_t t, int32_t) {
    const Subtree& s = frontier[static_cast<std::size_t>(t)];
    number_subtree(shape, s.node, s.place, position);
  });
}
