// SPDX-License-Identifier: GPL-3.0-or-later
// A level's listing formed on a team, from neighbours found in advance and
// numbered by subtrees apart, is the listing of inserting the ranks into a
// RankTree one by one: for arrival orders of several kinds and sizes on
// both sides of where the work starts to be shared out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/cells/rank_tree.h"
#include "engine/learn/listing.h"
#include "engine/learn/worker_team.h"

namespace {

std::vector<uint32_t> listing_one_by_one(const std::vector<uint32_t>& arrival) {
  RankTree shape(arrival.size());
  for (uint32_t r : arrival) shape.insert(r);
  return shape.listing_positions();
}

TEST(Listing, OnATeamItIsTheListingOfInsertingOneByOne) {
  std::mt19937_64 rng(606);
  struct Order {
    const char* name;
    std::size_t n;
    int kind;  // 0 random, 1 increasing, 2 decreasing, 3 runs of random length, each increasing
  };
  const Order orders[] = {
      {"one", 1, 0},           {"two", 2, 2},          {"small random", 37, 0},
      {"random", 20000, 0},    {"increasing", 70000, 1}, {"decreasing", 70000, 2},
      {"random", 150000, 0},   {"runs", 150000, 3},
  };
  WorkerTeam one(1), three(3), eight(8);
  for (const Order& order : orders) {
    std::vector<uint32_t> arrival(order.n);
    std::iota(arrival.begin(), arrival.end(), 0u);
    if (order.kind == 0) std::shuffle(arrival.begin(), arrival.end(), rng);
    if (order.kind == 2) std::reverse(arrival.begin(), arrival.end());
    if (order.kind == 3) {
      for (std::size_t i = 0; i < order.n;) {
        const std::size_t end = std::min(order.n, i + 1 + rng() % 500);
        std::shuffle(arrival.begin() + static_cast<std::ptrdiff_t>(i), arrival.begin() + static_cast<std::ptrdiff_t>(end), rng);
        std::sort(arrival.begin() + static_cast<std::ptrdiff_t>(i), arrival.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
      }
      std::vector<std::size_t> blocks;
      for (std::size_t b = 0; b * 1000 < order.n; ++b) blocks.push_back(b);
      std::shuffle(blocks.begin(), blocks.end(), rng);
      std::vector<uint32_t> mixed;
      for (std::size_t b : blocks) {
        for (std::size_t i = b * 1000; i < std::min(order.n, (b + 1) * 1000); ++i) mixed.push_back(arrival[i]);
      }
      arrival = mixed;
    }
    const std::vector<uint32_t> expected = listing_one_by_one(arrival);
    for (WorkerTeam* team : {&one, &three, &eight}) {
      EXPECT_EQ(listing_of_arrivals(arrival, *team), expected)
          << order.name << ", " << order.n << " ranks, " << team->size() << " workers";
    }
  }
}

}  // namespace
