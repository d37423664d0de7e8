// SPDX-License-Identifier: GPL-3.0-or-later
// The merges' remembered penalty terms against with_penalty, bit for bit,
// under every mode and penalty kind: counts in the table, at its edges and
// past it, a class without points, and a second level of another volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/learn/leaf_penalty_memo.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"

namespace {

struct MemoCase {
  const char* name;
  int32_t mode;
  int32_t penalty;
  std::vector<int32_t> nb_train;  // [0] all, then each class
};

Settings settings_of(const MemoCase& c) {
  Settings s;
  s.DIM = 1;
  s.NB_C = static_cast<int32_t>(c.nb_train.size()) - 1;
  s.MODE = c.mode;
  s.PENALTY = c.penalty;
  s.cst_pen = 0.1;
  s.NB_TRAIN = c.nb_train;
  s.pen_wt = {0.3, 0.7, 0.11};
  s.pen_wt.resize(static_cast<std::size_t>(s.NB_C));
  // Distinct entries, none a power of two: a lookup at the wrong count or
  // a change in the order of operations shows.
  for (int32_t k = 0; k <= c.nb_train[0]; ++k) s.rademacher_table.push_back(0.37 * std::sqrt(k) + 1e-3 * k);
  s.index_classes();
  return s;
}

uint64_t bits_of(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

TEST(LeafPenaltyMemo, GivesWithPenaltysCostBitForBit) {
  const int32_t n = 12000;
  const std::vector<MemoCase> cases = {
      {"no penalty", 1, 0, {n, n / 2, n / 2}},
      {"MODE 1 root", 1, 2, {n, n / 2, n / 2}},
      {"MODE 1 table", 1, 3, {n, n / 2, n / 2}},
      {"MODE 1 PENALTY 4 (none)", 1, 4, {n, n / 2, n / 2}},
      {"MODE 2 root", 2, 2, {n, n / 2, n / 2}},
      {"MODE 2 table, three classes", 2, 3, {n, n / 3, n / 3, n / 3}},
      {"MODE 2 root, class 1 empty", 2, 2, {n, 0, n}},
      {"MODE 2 table, class 2 empty", 2, 3, {n, n, 0}},
      {"MODE 2 root, class 2 of three empty", 2, 2, {n, n / 2, 0, n / 2}},
      {"MODE 2 PENALTY 4 (none)", 2, 4, {n, n / 2, n / 2}},
      {"MODE 3 root", 3, 2, {n, n / 2, n / 2}},
      {"MODE 3 table", 3, 3, {n, n / 2, n / 2}},
      {"MODE 3 volume", 3, 4, {n, n / 2, n / 2}},
      {"MODE 3 volume, class 1 empty", 3, 4, {n, 0, n}},
  };
  // Counts around the edges of the tables, whatever their share of the
  // entries, up and down again: filled, read back, and past the end.
  const auto most = static_cast<int32_t>(LeafPenaltyMemo::kEntries);
  std::vector<int32_t> ks = {0, 1, 2, 3};
  for (int32_t tables = 1; tables <= 3; ++tables) {
    for (int32_t d = -1; d <= 1; ++d) ks.push_back(most / tables + d);
  }
  ks.push_back(n - 1);
  ks.push_back(n);
  for (std::size_t i = ks.size(); i-- > 0;) ks.push_back(ks[i]);
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = settings_of(c);
    LeafPenaltyMemo memo(s);
    for (const double volume : {0.25, 0.125}) {
      memo.begin_level(volume);
      for (const int32_t k : ks) {
        // Odd slots count k, even ones a little more: a term reading
        // another slot's count shows.
        std::vector<int32_t> counts(s.slots.size(), k);
        for (std::size_t slot = 2; slot < counts.size(); slot += 2) {
          counts[slot] = std::min(n, k + static_cast<int32_t>(slot));
        }
        const double base = 0.1 + 0.03 * k;
        EXPECT_EQ(bits_of(memo.with_penalty(base, counts.data())), bits_of(with_penalty(s, base, counts.data(), volume)))
            << "k " << k << ", volume " << volume;
      }
    }
  }
}

}  // namespace
