// SPDX-License-Identifier: GPL-3.0-or-later
// The chain of insertions that fetches ahead (RankTree::insert_range, as
// insert_arrivals runs it) makes the shape that inserting the keys one by
// one into a dictionary makes: on levels shorter than the distances it
// fetches at, on levels that span the whole key range from the first
// insertions, on levels large enough to fetch at all, on arrivals that turn
// its guessing of neighbours on and off, cut into ranges anywhere, and in a
// tree used again for another level. In the Listing suite, so that the
// memcheck run sees every node written before it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/cells/dictionary.h"
#include "engine/cells/rank_tree.h"
#include "engine/learn/listing.h"
#include "engine/learn/worker_team.h"

namespace {

struct Rank {
  uint32_t value;
};
int compare(const Rank& a, const Rank& b) { return a.value < b.value ? -1 : a.value > b.value ? 1 : 0; }

// The listing place of every rank, from a dictionary of the ranks
// themselves inserted in arrival order.
std::vector<uint32_t> dictionary_places(const std::vector<uint32_t>& arrival) {
  Dictionary<Rank> dict;
  for (uint32_t r : arrival) dict.insert_or_find(Rank{r});
  std::vector<uint32_t> place(arrival.size(), RankTree::kNone);
  const auto listing = dict.list(static_cast<int32_t>(arrival.size()));
  for (std::size_t p = 0; p < listing.size(); ++p) place[listing[p]->cell.value] = static_cast<uint32_t>(p);
  return place;
}

enum class Kind { random, increasing, decreasing, outside_in, inside_out, evens_then_odds, mixed_runs };

std::vector<uint32_t> arrival_of(Kind kind, std::size_t n, std::mt19937_64& rng) {
  std::vector<uint32_t> arrival(n);
  std::iota(arrival.begin(), arrival.end(), 0u);
  switch (kind) {
    case Kind::random:
      std::shuffle(arrival.begin(), arrival.end(), rng);
      break;
    case Kind::increasing:
      break;
    case Kind::decreasing:
      std::reverse(arrival.begin(), arrival.end());
      break;
    case Kind::outside_in:  // 0, n-1, 1, n-2, ...: the whole range from the first two
    case Kind::inside_out: {
      std::vector<uint32_t> order;
      for (std::size_t lo = 0, hi = n; lo < hi;) {
        order.push_back(static_cast<uint32_t>(lo++));
        if (lo < hi) order.push_back(static_cast<uint32_t>(--hi));
      }
      if (kind == Kind::inside_out) std::reverse(order.begin(), order.end());
      arrival = order;
      break;
    }
    case Kind::evens_then_odds:
      std::stable_partition(arrival.begin(), arrival.end(), [](uint32_t r) { return r % 2 == 0; });
      break;
    case Kind::mixed_runs:  // runs of 3000 ranks, in turn shuffled and in order, the runs shuffled
      for (std::size_t i = 0, run = 0; i < n; i += 3000, ++run) {
        const auto from = arrival.begin() + static_cast<std::ptrdiff_t>(i);
        const auto to = arrival.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 3000));
        if (run % 2 == 0) std::shuffle(from, to, rng);
      }
      {
        std::vector<std::vector<uint32_t>> runs;
        for (std::size_t i = 0; i < n; i += 3000) {
          runs.emplace_back(arrival.begin() + static_cast<std::ptrdiff_t>(i),
                            arrival.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 3000)));
        }
        std::shuffle(runs.begin(), runs.end(), rng);
        arrival.clear();
        for (const auto& r : runs) arrival.insert(arrival.end(), r.begin(), r.end());
      }
      break;
  }
  return arrival;
}

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::random: return "random";
    case Kind::increasing: return "increasing";
    case Kind::decreasing: return "decreasing";
    case Kind::outside_in: return "outside in";
    case Kind::inside_out: return "inside out";
    case Kind::evens_then_odds: return "evens then odds";
    case Kind::mixed_runs: return "mixed runs";
  }
  return "";
}

std::vector<uint32_t> places_of(const RankTree& shape) { return shape.listing_positions(); }

TEST(Listing, FetchingAheadKeepsTheShapeOfInsertingOneByOne) {
  std::mt19937_64 rng(3030);
  const Kind kinds[] = {Kind::random,     Kind::increasing,      Kind::decreasing, Kind::outside_in,
                        Kind::inside_out, Kind::evens_then_odds, Kind::mixed_runs};
  // Around the fetch distances (4, 8, 12, 16 and 24 insertions ahead), a
  // bitmap word and its first summary, and the size from which the chain
  // fetches.
  const std::size_t sizes[] = {1, 2, 3, 4, 5, 8, 9, 12, 13, 16, 17, 24, 25, 64, 65, 4097, 65535, 65536, 70001};
  WorkerTeam team(3);
  RankTree reused(0);
  for (std::size_t n : sizes) {
    for (Kind kind : kinds) {
      const std::vector<uint32_t> arrival = arrival_of(kind, n, rng);
      const std::vector<uint32_t> expected = dictionary_places(arrival);
      const std::string what = std::string(name_of(kind)) + ", " + std::to_string(n) + " ranks";
      EXPECT_EQ(listing_of_arrivals(arrival, team), expected) << what;

      // The same chain cut into ranges of any length, in a tree that served
      // other levels before, its new pages touched on the team first.
      reset_shape(reused, n, team);
      for (std::size_t begin = 0; begin < n;) {
        const std::size_t end = std::min(n, begin + 1 + static_cast<std::size_t>(rng() % 40000));
        reused.insert_range(arrival.data(), n, begin, end);
        begin = end;
      }
      EXPECT_EQ(places_of(reused), expected) << what << ", in ranges";
    }
  }
}

// One by one and in a chain, mixed: insert() between chains leaves the
// chain's guesses of neighbours stale, which must cost nothing but time.
TEST(Listing, ChainsAfterSingleInsertionsKeepTheShape) {
  std::mt19937_64 rng(3031);
  const std::size_t n = 70001;
  const std::vector<uint32_t> arrival = arrival_of(Kind::random, n, rng);
  RankTree shape(n);
  std::size_t i = 0;
  for (; i < 1000; ++i) shape.insert(arrival[i]);
  shape.insert_range(arrival.data(), n, i, 30000);
  for (i = 30000; i < 30010; ++i) shape.insert(arrival[i]);
  shape.insert_range(arrival.data(), n, i, n);
  EXPECT_EQ(places_of(shape), dictionary_places(arrival));
}

}  // namespace
