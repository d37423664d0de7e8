// SPDX-License-Identifier: GPL-3.0-or-later
// Classes without training points get no slot in a cell's arrays. Learning
// with slots for the present classes alone must give what slots for every
// class give, bit for bit: the same tree, labels, costs and statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/class_slots.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/labelling.h"
#include "engine/tree/tree.h"
#include "test_support.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ClassSlots, SlotsFollowTheClassesWithPoints) {
  const ClassSlots slots = ClassSlots::for_totals(5, {6, 0, 2, 0, 0, 4});
  EXPECT_EQ(slots.class_of, (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(slots.slot_of, (std::vector<int32_t>{0, 0, 1, 0, 0, 2}));
  EXPECT_EQ(slots.first_empty, 1);
  EXPECT_EQ(slots.first_empty_above_1, 3);
  const ClassSlots all = ClassSlots::for_totals(3, {});
  EXPECT_EQ(all.class_of, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(all.first_empty, 0);
}

// The scan over slots must pick the class the scan over every class picks,
// an empty class weighing 0: negative, zero, NaN and signed-zero weights
// included, with the empty classes anywhere.
TEST(ClassSlots, HeaviestClassIsTheOneTheFullScanPicks) {
  std::mt19937 rng(31);
  const double specials[] = {0.0, -0.0, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 0.5, -0.25};
  for (int trial = 0; trial < 4000; ++trial) {
    const int32_t nb_c = 1 + static_cast<int32_t>(rng() % 7);
    std::vector<int32_t> totals(static_cast<std::size_t>(nb_c) + 1, 0);
    std::vector<double> full(totals.size(), 0.0);
    for (int32_t c = 1; c <= nb_c; ++c) {
      if (rng() % 2 == 0) continue;
      totals[static_cast<std::size_t>(c)] = 1;
      full[static_cast<std::size_t>(c)] = specials[rng() % 7];
    }
    const ClassSlots sparse = ClassSlots::for_totals(nb_c, totals);
    std::vector<double> slotted(sparse.size(), 0.0);
    for (int32_t s = 1; s <= sparse.count(); ++s) {
      slotted[static_cast<std::size_t>(s)] = full[static_cast<std::size_t>(sparse.class_of[static_cast<std::size_t>(s)])];
    }
    const ClassSlots every = ClassSlots::for_totals(nb_c, {});
    ASSERT_EQ(heaviest_class(slotted.data(), sparse), heaviest_class(full.data(), every))
        << "trial " << trial << ", " << ::testing::PrintToString(full);
    ASSERT_EQ(volume_label(0.25, slotted.data(), sparse), volume_label(0.25, full.data(), every));
  }
}

// Learns p twice: with the slots make_settings gives and with a slot for
// every class, as if every class had points.
void expect_same_learning(const LearningProblem& p) {
  const Settings sparse = p.settings();
  Settings dense = sparse;
  dense.slots = ClassSlots::for_totals(dense.NB_C, {});
  ASSERT_LT(sparse.slots.count(), dense.slots.count()) << "the problem must leave classes empty";
  const Tree a = learn(sparse, p.points(), p.max_cuts, p.weights, Hooks());
  const Tree b = learn(dense, p.points(), p.max_cuts, p.weights, Hooks());
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    ASSERT_EQ(a.nodes[i].cut_dir, b.nodes[i].cut_dir);
    ASSERT_EQ(a.nodes[i].label, b.nodes[i].label);
    ASSERT_TRUE(same_bits(a.nodes[i].ctr, b.nodes[i].ctr) || (std::isnan(a.nodes[i].ctr) && std::isnan(b.nodes[i].ctr)))
        << a.nodes[i].ctr << " vs " << b.nodes[i].ctr;
    ASSERT_EQ(a.counts_of(i)[0], b.counts_of(i)[0]);
    ASSERT_TRUE(same_bits(a.weights_of(i)[0], b.weights_of(i)[0]));
    for (int32_t c = 1; c <= sparse.NB_C; ++c) {
      ASSERT_EQ(sparse.slots.of_class(a.counts_of(i), c), b.counts_of(i)[c]);
      ASSERT_TRUE(same_bits(sparse.slots.of_class(a.weights_of(i), c), b.weights_of(i)[c]));
    }
  }
  const TreeStatistics sa = compute_stats(a, sparse);
  const TreeStatistics sb = compute_stats(b, dense);
  for (std::size_t c = 0; c < sa.errors.size(); ++c) {
    SCOPED_TRACE("class " + std::to_string(c));
    EXPECT_TRUE(same_bits(sa.errors[c], sb.errors[c]));
    EXPECT_TRUE(same_bits(sa.penalties[c], sb.penalties[c]) || (std::isnan(sa.penalties[c]) && std::isnan(sb.penalties[c])));
  }
  EXPECT_TRUE(same_bits(sa.volume_total, sb.volume_total));
}

TEST(ClassSlots, LearningWithoutSlotsForEmptyClassesChangesNothing) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 120; ++trial) {
    LearningProblem p;
    p.dim = 2;
    p.max_cuts = {static_cast<uint16_t>(rng() % 5), static_cast<uint16_t>(1 + rng() % 4)};
    p.mode = 1 + static_cast<int32_t>(trial % 3);
    p.penalty = 1 + static_cast<int32_t>((trial / 3) % (p.mode == 3 ? 4 : 3));
    // Two to four classes present among up to 40, class 1 among them or not;
    // weights of either sign, so that labels can land on an empty class.
    const int32_t nb_c = 2 + static_cast<int32_t>(rng() % 39);
    std::vector<int32_t> present;
    for (int32_t k = 0, wanted = 2 + static_cast<int32_t>(rng() % 3); k < wanted; ++k) {
      present.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(nb_c)));
    }
    if (p.mode == 3) present = {trial % 2 == 0 ? 1 : 2, nb_c};
    const int32_t n = 5 + static_cast<int32_t>(rng() % 60);
    for (int32_t i = 0; i < n; ++i) {
      p.coords.push_back(unit(rng));
      p.coords.push_back(unit(rng));
      p.labels.push_back(present[rng() % present.size()]);
      p.weights.push_back((trial % 4 == 0 ? unit(rng) - 0.6 : unit(rng)) / n);
    }
    p.nb_c = nb_c;
    p.labels[0] = nb_c;  // NB_C is the largest label
    p.cst_pen = 0.01 * unit(rng);
    p.empty_pen = 0.01 * unit(rng);
    p.pen_wt = {0.05};
    Settings check = p.settings();
    if (check.slots.count() == check.NB_C) continue;  // every class drawn: nothing to compare
    SCOPED_TRACE("trial " + std::to_string(trial) + ", MODE " + std::to_string(p.mode) + ", PENALTY " +
                 std::to_string(p.penalty) + ", NB_C " + std::to_string(nb_c));
    expect_same_learning(p);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
