// SPDX-License-Identifier: GPL-3.0-or-later
// radix_sort on a team sorts as radix_sort on one thread: stably, by the
// same bits, for bit ranges of one pass and of several.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/cells/key_sort.h"
#include "engine/learn/parallel_sort.h"
#include "engine/learn/worker_team.h"

namespace {

TEST(ParallelSort, OnATeamItSortsAsOneThreadDoes) {
  std::mt19937_64 rng(31);
  struct Range {
    int32_t from, to;
  };
  // Few distinct digits (many ties, so stability shows), one pass, several.
  const Range ranges[] = {{20, 23}, {19, 32}, {0, 40}, {10, 64}};
  WorkerTeam three(3), eight(8);
  for (const Range& range : ranges) {
    UnsetVector<uint64_t> values(300000);
    for (uint64_t& v : values) v = rng();
    UnsetVector<uint64_t> expected = values;
    radix_sort(expected, range.from, range.to);
    for (WorkerTeam* team : {&three, &eight}) {
      UnsetVector<uint64_t> sorted = values;
      radix_sort(sorted, range.from, range.to, *team);
      EXPECT_EQ(sorted, expected) << "bits " << range.from << ".." << range.to << ", " << team->size() << " workers";
    }
  }
}

}  // namespace
