// SPDX-License-Identifier: GPL-3.0-or-later
// The leaf cost compute_ctr under every mode and penalty kind. Expected
// values are written as the formula worked out by hand, in the order the
// cost is accumulated: base (cst_pen + loss) first, then each penalty term.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"
#include "test_support.h"

namespace {

// A stand-in for the deviation table: compute_ctr only looks entries up.
// Distinct values show a lookup at the wrong count, and values that are not
// powers of two show a change in the order of the multiplication and the
// division. Entry 0 is 0 as in the real table.
const std::vector<double> kTable = {0.0, 1.0, 1.1, 1.3, 1.7, 1.9, 2.3, 2.9, 3.1, 3.7, 4.1};

// Two classes: N0 = 10 training points, N1 = 4, N2 = 6; cst_pen 0.1;
// pen_wt (0.3, 0.7).
class LeafCost : public ::testing::Test {
 protected:

  // pen_wt and the table are set only where the penalty kind reads them, so
  // a stray read of an empty array shows up.
  void configure(int32_t mode, int32_t penalty) { rp = configured(mode, penalty); }
  static Settings configured(int32_t mode, int32_t penalty) {
    Settings rp;
    rp.DIM = 1;
    rp.NB_C = 2;
    rp.MODE = mode;
    rp.PENALTY = penalty;
    rp.cst_pen = 0.1;
    rp.NB_TRAIN = {10, 4, 6};
    if (penalty >= 2 && penalty <= 4) rp.pen_wt = {0.3, 0.7};
    if (penalty == 3) rp.rademacher_table = kTable;
    rp.index_classes();  // both classes; tests that empty one keep its slot
    return rp;
  }

  // counts (2, 3), weights (0.25, 0.5), volume 0.125. Outside MODE 3 it is
  // labelled 2 and misclassifies 0.25; in MODE 3 it is labelled 1
  // (0.125 <= 0.25) with loss 0.125 - 0.25 = -0.125.
  Bin* small_bin() { return bin(2, 3, 0.25, 0.5, 0.125); }

  Bin* bin(int32_t k1, int32_t k2, double w1, double w2, double volume) {
    const int32_t counts[3] = {0, k1, k2};
    const double weights[3] = {0.0, w1, w2};
    return pool.make(counts, weights, volume);
  }

  double cost_of(Bin* b) {
    b->compute_ctr(rp, hooks);
    return b->ctr;
  }

  Settings rp = configured(1, 0);  // before the pool, which sizes its records by NB_C
  CapturedOutput output;
  Hooks hooks = output.hooks();
  BinPool pool{rp};
};

TEST_F(LeafCost, EveryModeAndPenaltyKind) {
  const double R2 = kTable[2], R3 = kTable[3], R5 = kTable[5];
  struct Case {
    int32_t mode;
    int32_t penalty;
    double expected;
  };
  const Case cases[] = {
      // MODE 1: misclassified 0.25; counts all 5 points out of 10, weight w[0].
      {1, 0, 0.1 + 0.25},
      {1, 1, 0.1 + 0.25},
      {1, 2, 0.1 + 0.25 + 0.3 * std::sqrt(5.0 / (10.0 * 10.0))},
      {1, 3, 0.1 + 0.25 + R5 * 0.3 / 10.0},
      {1, 4, 0.1 + 0.25},
      {1, 5, 0.1 + 0.25},
      {1, -1, 0.1 + 0.25},
      // MODE 2: one term per class, class 1 (2 of 4, w 0.3) then class 2 (3 of 6, w 0.7).
      {2, 0, 0.1 + 0.25},
      {2, 1, 0.1 + 0.25},
      {2, 2, 0.1 + 0.25 + 0.3 * std::sqrt(2.0 / (4.0 * 4.0)) + 0.7 * std::sqrt(3.0 / (6.0 * 6.0))},
      {2, 3, 0.1 + 0.25 + R2 * 0.3 / 4.0 + R3 * 0.7 / 6.0},
      {2, 4, 0.1 + 0.25},
      {2, 5, 0.1 + 0.25},
      // MODE 3: loss -0.125; class-1 points only (2 of 4), weight w[0].
      {3, 0, 0.1 + -0.125},
      {3, 1, 0.1 + -0.125},
      {3, 2, 0.1 + -0.125 + 0.3 * std::sqrt(2.0 / (4.0 * 4.0))},
      {3, 3, 0.1 + -0.125 + R2 * 0.3 / 4.0},
      {3, 4, 0.1 + -0.125 + 0.3 * std::sqrt((2.0 / 4.0 + 0.125) / 4.0)},
      {3, 5, 0.1 + -0.125},
      {3, 100, 0.1 + -0.125},
      // A MODE outside 1..3: misclassified weight, never a penalty term.
      {0, 2, 0.1 + 0.25},
      {0, 3, 0.1 + 0.25},
      {4, 2, 0.1 + 0.25},
      {4, 3, 0.1 + 0.25},
      {4, 4, 0.1 + 0.25},
      {-1, 3, 0.1 + 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MODE " + std::to_string(c.mode) + ", PENALTY " + std::to_string(c.penalty));
    configure(c.mode, c.penalty);
    Bin* b = small_bin();
    EXPECT_EQ(b->label, c.mode == 3 ? 1 : 2);
    EXPECT_EQ(cost_of(b), c.expected);
  }
}

TEST_F(LeafCost, VolumeCriterionCanBeNegative) {
  // MODE 3, label 1, volume 0.25, class-1 weight 0.4, no constant penalty:
  // -0.15, formed as the double 0.25 - 0.4 (exact by Sterbenz).
  configure(3, 1);
  rp.cst_pen = 0.0;
  Bin* b = bin(1, 0, 0.4, 0.0, 0.25);
  ASSERT_EQ(b->label, 1);
  const double ctr = cost_of(b);
  EXPECT_EQ(ctr, 0.0 + (0.25 - 0.4));
  EXPECT_NEAR(ctr, -0.15, 1e-15);
}

TEST_F(LeafCost, VolumeCriterionLabelTwoHasNoLoss) {
  // volume 0.5 > class-1 weight 0.25: label 2, so only cst_pen and the term remain.
  configure(3, 2);
  Bin* b = bin(1, 3, 0.25, 0.5, 0.5);
  ASSERT_EQ(b->label, 2);
  EXPECT_EQ(cost_of(b), 0.1 + 0.0 + 0.3 * std::sqrt(1.0 / (4.0 * 4.0)));
}

TEST_F(LeafCost, UnlabelledBinMisclassifiesAllItsWeight) {
  // All-zero bin: no label, loss weights[0] = 0; PENALTY 2 counts 0 points.
  configure(1, 2);
  Bin* empty = bin(0, 0, 0.0, 0.0, 0.125);
  ASSERT_EQ(empty->label, -1);
  EXPECT_EQ(cost_of(empty), 0.1 + 0.0 + 0.3 * std::sqrt(0.0 / (10.0 * 10.0)));

  // An unlabelled bin with weight: all of weights[0] = 0.75 is the loss.
  configure(2, 0);
  Bin* b = small_bin();
  b->label = -1;
  EXPECT_EQ(cost_of(b), 0.1 + 0.75);
}

TEST_F(LeafCost, ZeroCountOfTheCountedClassAddsNoDeviationTerm) {
  struct Case {
    const char* what;
    int32_t mode;
    int32_t k1, k2;
    double expected;
  };
  const Case cases[] = {
      // class 1 holds no point: R[0] * 0.3 / 4 = 0; class 2: 3 of 6.
      {"MODE 2", 2, 0, 3, 0.1 + 0.25 + 0.0 + kTable[3] * 0.7 / 6.0},
      // MODE 3 counts class 1 only: R[0] * 0.3 / 4 = 0.
      {"MODE 3", 3, 0, 3, 0.1 + (0.125 - 0.25) + 0.0},
      // MODE 1 with no point at all.
      {"MODE 1", 1, 0, 0, 0.1 + 0.0 + 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.mode, 3);
    const double w1 = c.k1 == 0 && c.mode == 1 ? 0.0 : 0.25;
    const double w2 = c.k2 == 0 ? 0.0 : 0.5;
    EXPECT_EQ(cost_of(bin(c.k1, c.k2, w1, w2, 0.125)), c.expected);
  }
}

TEST_F(LeafCost, AClassWithoutTrainingPointsGivesNaN) {
  // Its term is 0/0. Classes run up to the largest label present, so
  // N1 or N2 can be 0.
  struct Case {
    const char* what;
    int32_t mode;
    int32_t penalty;
    std::vector<int32_t> nb_train;
  };
  const Case cases[] = {
      {"MODE 2, PENALTY 2, N2 = 0", 2, 2, {4, 4, 0}},
      {"MODE 2, PENALTY 3, N2 = 0", 2, 3, {4, 4, 0}},
      {"MODE 2, PENALTY 2, N1 = 0", 2, 2, {4, 0, 4}},
      {"MODE 3, PENALTY 2, N1 = 0", 3, 2, {4, 0, 4}},
      {"MODE 3, PENALTY 3, N1 = 0", 3, 3, {4, 0, 4}},
      {"MODE 3, PENALTY 4, N1 = 0", 3, 4, {4, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.mode, c.penalty);
    rp.NB_TRAIN = c.nb_train;
    // The points lie in the class that has training points.
    const bool class1_empty = c.nb_train[1] == 0;
    Bin* b = class1_empty ? bin(0, 2, 0.0, 0.5, 0.125) : bin(2, 0, 0.5, 0.0, 0.125);
    EXPECT_TRUE(std::isnan(cost_of(b))) << b->ctr;
  }

  // The same bins with every class populated stay finite.
  configure(2, 2);
  EXPECT_FALSE(std::isnan(cost_of(bin(2, 0, 0.5, 0.0, 0.125))));
}

TEST_F(LeafCost, ClassTermsAreAddedInIncreasingClassOrder) {
  // Weights picked so that the last bit of the sum depends on the order.
  struct Case {
    int32_t penalty;
    double w1, w2;
    double term1, term2;  // class 1: 2 of 4 points; class 2: 3 of 6
  };
  const Case cases[] = {
      {2, 0.7, 0.2, 0.7 * std::sqrt(2.0 / (4.0 * 4.0)), 0.2 * std::sqrt(3.0 / (6.0 * 6.0))},
      {3, 0.4, 0.3, kTable[2] * 0.4 / 4.0, kTable[3] * 0.3 / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PENALTY " + std::to_string(c.penalty));
    configure(2, c.penalty);
    rp.pen_wt = {c.w1, c.w2};
    const double base = 0.1 + 0.25;
    const double in_order = base + c.term1 + c.term2;
    ASSERT_NE(in_order, base + c.term2 + c.term1) << "these values do not tell the orders apart";
    ASSERT_NE(in_order, base + (c.term1 + c.term2)) << "these values do not tell the groupings apart";
    EXPECT_EQ(cost_of(small_bin()), in_order);
  }
}

TEST_F(LeafCost, EachTermIsFormedInTheOrderWritten) {
  // Values picked so that the nearest rewriting of each formula changes the
  // last bit of the cost; the guard shows it still does. The bins are pure
  // (no loss) and cst_pen is 0, so nothing rounds the difference away.
  struct Case {
    const char* what;
    int32_t mode;
    int32_t penalty;
    std::vector<int32_t> nb_train;
    double w0;
    int32_t k1;        // all points in class 1, weight 0.125 in all
    double volume;     // MODE 3: above the weight, so label 2 and no loss
    double term;       // as written: the one accepted
    double rewritten;  // a plausible rewriting that must be told apart
  };
  const double R3 = kTable[3];
  const Case cases[] = {
      {"MODE 1, PENALTY 2: w * sqrt(k0 / (N0 * N0))", 1, 2, {3, 2, 1}, 0.1, 2, 0.25,
       0.1 * std::sqrt(2.0 / (3.0 * 3.0)), 0.1 * std::sqrt(2.0) / 3.0},
      {"MODE 2, PENALTY 2: class 1 as written, class 2 adds 0", 2, 2, {4, 3, 1}, 0.1, 2, 0.25,
       0.1 * std::sqrt(2.0 / (3.0 * 3.0)), 0.1 * std::sqrt(2.0) / 3.0},
      {"MODE 3, PENALTY 2: w * sqrt(k1 / (N1 * N1))", 3, 2, {4, 3, 1}, 0.1, 2, 0.5,
       0.1 * std::sqrt(2.0 / (3.0 * 3.0)), 0.1 * std::sqrt(2.0) / 3.0},
      {"MODE 1, PENALTY 3: R[k0] * w / N0", 1, 3, {3, 3, 0}, 0.9, 3, 0.25, R3 * 0.9 / 3.0, R3 * (0.9 / 3.0)},
      {"MODE 2, PENALTY 3: class 1 as written, class 2 adds 0", 2, 3, {4, 3, 1}, 0.9, 3, 0.25, R3 * 0.9 / 3.0,
       R3 * (0.9 / 3.0)},
      {"MODE 3, PENALTY 3: R[k1] * w / N1", 3, 3, {4, 3, 1}, 0.9, 3, 0.5, R3 * 0.9 / 3.0, R3 * (0.9 / 3.0)},
      {"MODE 3, PENALTY 4: w * sqrt((k1 / N1 + volume) / N1)", 3, 4, {4, 3, 1}, 0.1, 2, 0.2,
       0.1 * std::sqrt((2.0 / 3.0 + 0.2) / 3.0), 0.1 * std::sqrt(2.0 / (3.0 * 3.0) + 0.2 / 3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(0.0 + 0.0 + c.term, 0.0 + 0.0 + c.rewritten) << "these values do not tell the forms apart";
    configure(c.mode, c.penalty);
    rp.NB_TRAIN = c.nb_train;
    rp.pen_wt = {c.w0, 0.5};
    rp.cst_pen = 0.0;
    Bin* b = bin(c.k1, 0, 0.125, 0.0, c.volume);
    ASSERT_EQ(b->label, c.mode == 3 ? 2 : 1);
    EXPECT_EQ(cost_of(b), 0.0 + 0.0 + c.term);
  }
}

TEST_F(LeafCost, CompositeBinWarnsAndIsCostedAsALeaf) {
  configure(1, 2);
  Bin* b = small_bin();
  b->nb_leaves = 2;
  b->ctr = 42.0;
  b->compute_ctr(rp, hooks);
  EXPECT_EQ(output.err, "Warning: should not call compute_ctr() on a composite bin\n");
  EXPECT_EQ(b->ctr, 0.1 + 0.25 + 0.3 * std::sqrt(5.0 / (10.0 * 10.0)));

  b->nb_leaves = 1;
  output.err.clear();
  b->compute_ctr(rp, hooks);
  EXPECT_EQ(output.err, "") << "a leaf is costed silently";
}

}  // namespace
