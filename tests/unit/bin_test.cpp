// SPDX-License-Identifier: GPL-3.0-or-later
// Bin construction, labelling and the holder count of BinPool.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"

namespace {

class BinTest : public ::testing::Test {
 protected:
  static Settings configured(int32_t mode, int32_t nb_c) {
    Settings settings;
    settings.DIM = 1;
    settings.NB_C = nb_c;
    settings.MODE = mode;
    settings.index_classes();
    return settings;
  }
  void configure(int32_t mode, int32_t nb_c) { settings = configured(mode, nb_c); }

  // Set before any pool is made: a pool sizes its records by NB_C.
  Settings settings = configured(1, 3);
};

// Arrays in the layout make() reads: slot 0 ignored, classes from slot 1.
struct ClassArrays {
  std::vector<int32_t> counts;
  std::vector<double> weights;

  explicit ClassArrays(const std::vector<double>& class_weights, int32_t slot0_count = -77,
                       double slot0_weight = 1234.5)
      : counts(class_weights.size() + 1, 1), weights(class_weights.size() + 1) {
    counts[0] = slot0_count;
    weights[0] = slot0_weight;
    for (std::size_t c = 0; c < class_weights.size(); ++c) weights[c + 1] = class_weights[c];
  }
};

// Runs action and returns the Failure's message and whether it was an
// internal one (whose message learning also writes to stderr); an empty
// message means no Failure was raised.
struct FailureSeen {
  std::string message;
  bool internal = false;
};

template <class Action>
FailureSeen run_expecting_failure(Action action) {
  FailureSeen seen;
  try {
    action();
  } catch (const Failure& failure) {
    seen.message = failure.what();
    seen.internal = failure.internal();
  }
  return seen;
}

const char kNpointMessage[] = "Npoint negative, this should not happen\n";

// ---- labels ----

TEST_F(BinTest, LabelsAtConstructionAndByUpdateLabel) {
  struct Case {
    const char* what;
    int32_t mode;
    std::vector<double> weights;  // classes 1..NB_C
    double volume;
    int16_t made;     // label right after make()
    int16_t updated;  // label after update_label(settings) on the same bin
  };
  const Case cases[] = {
      {"lowest class among equal largest, MODE 1", 1, {0.2, 0.5, 0.5}, 0.5, 2, 2},
      {"lowest class among equal largest, MODE 2", 2, {0.2, 0.5, 0.5}, 0.5, 2, 2},
      {"largest first", 1, {0.7, 0.5, 0.5}, 0.5, 1, 1},
      {"largest last", 2, {0.1, 0.2, 0.3}, 0.5, 3, 3},
      {"zero weights: unlabelled, then class 1, MODE 1", 1, {0.0, 0.0}, 0.5, -1, 1},
      {"zero weights: unlabelled, then class 1, MODE 2", 2, {0.0, 0.0}, 0.5, -1, 1},
      {"a MODE outside 1..3 labels like MODE 1", 0, {0.0, 0.0}, 0.5, -1, 1},
      {"a MODE outside 1..3, positive weight", 7, {0.1, 0.4}, 0.5, 2, 2},
      {"MODE 3: volume equal to class-1 weight", 3, {0.25, 0.5}, 0.25, 1, 1},
      {"MODE 3: volume greater than class-1 weight", 3, {0.25, 0.0}, 0.5, 2, 2},
      {"MODE 3: volume smaller, other classes ignored", 3, {0.25, 0.9}, 0.125, 1, 1},
      {"MODE 3: all zero, positive volume", 3, {0.0, 0.0, 0.0}, 0.125, 2, 2},
      {"MODE 3: all zero, zero volume", 3, {0.0, 0.0}, 0.0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto nb_c = static_cast<int32_t>(c.weights.size());
    configure(c.mode, nb_c);
    BinPool pool(settings);
    const ClassArrays arrays(c.weights);
    Bin* bin = pool.make(arrays.counts.data(), arrays.weights.data(), c.volume);
    EXPECT_EQ(bin->label, c.made);
    bin->update_label(settings);
    EXPECT_EQ(bin->label, c.updated);
    ++bin->Npoint;
    pool.release(bin);
  }
}

TEST_F(BinTest, UpdateLabelFollowsWeightsAddedAfterConstruction) {
  // Learning builds the finest bins empty and adds the points afterwards.
  BinPool pool(settings);
  const ClassArrays zero({0.0, 0.0, 0.0});
  Bin* bin = pool.make(zero.counts.data(), zero.weights.data(), 0.5);
  EXPECT_EQ(bin->label, -1);
  bin->weights()[3] += 0.25;
  bin->weights()[0] += 0.25;
  bin->update_label(settings);
  EXPECT_EQ(bin->label, 3);
  bin->weights()[1] += 0.5;
  bin->weights()[0] += 0.5;
  bin->update_label(settings);
  EXPECT_EQ(bin->label, 1);

  configure(3, 3);
  bin->volume = 0.5;  // equal to weights[1]
  bin->update_label(settings);
  EXPECT_EQ(bin->label, 1);
  bin->volume = 0.75;
  bin->update_label(settings);
  EXPECT_EQ(bin->label, 2);
  ++bin->Npoint;
  pool.release(bin);
}

// ---- construction ----

TEST_F(BinTest, ConstructionSetsLeafFieldsAndOwnCopies) {
  BinPool pool(settings);
  const int32_t counts[4] = {-5, 1, 2, 3};
  double weights[4] = {99.0, 0.25, 0.5, 0.125};
  Bin* bin = pool.make(counts, weights, 0.0625);
  EXPECT_EQ(bin->Npoint, 0);
  EXPECT_EQ(bin->upper, nullptr);
  EXPECT_EQ(bin->lower, nullptr);
  EXPECT_EQ(bin->cut_dir, -1);
  EXPECT_EQ(bin->nb_leaves, 1);
  EXPECT_EQ(bin->ctr, -0.0001);
  EXPECT_EQ(bin->volume, 0.0625);
  EXPECT_NE(bin->counts(), counts);
  EXPECT_NE(bin->weights(), weights);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(bin->counts()[c], counts[c]) << "class " << c;
    EXPECT_EQ(bin->weights()[c], weights[c]) << "class " << c;
  }
  weights[2] = 7.0;  // the caller's array may be reused for the next bin
  EXPECT_EQ(bin->weights()[2], 0.5);
  ++bin->Npoint;
  pool.release(bin);
}

TEST_F(BinTest, SlotZeroIsTheSumWhateverThePassedSlotZeroHolds) {
  struct Case {
    const char* what;
    int32_t count0;
    double weight0;
  };
  const Case cases[] = {
      {"garbage", -77, 1234.5},
      {"zero", 0, 0.0},
      {"NaN weight", 1000, std::numeric_limits<double>::quiet_NaN()},
      {"infinite weight", 2147483647, std::numeric_limits<double>::infinity()},
  };
  BinPool pool(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t counts[4] = {c.count0, 4, 0, 3};
    const double weights[4] = {c.weight0, 0.25, 0.0, 0.5};
    Bin* bin = pool.make(counts, weights, 0.5);
    EXPECT_EQ(bin->counts()[0], 7);
    EXPECT_EQ(bin->weights()[0], 0.75);
    ++bin->Npoint;
    pool.release(bin);
  }
}

TEST_F(BinTest, TotalWeightIsAddedInClassOrder) {
  // 1e16 + 1 rounds back to 1e16 (the spacing there is 2), so the class
  // order (1e16 + 1) - 1e16 gives 0, while any other grouping gives 1.
  BinPool pool(settings);
  const int32_t counts[4] = {0, 1, 1, 1};
  const double weights[4] = {0.0, 1e16, 1.0, -1e16};
  Bin* bin = pool.make(counts, weights, 0.5);
  EXPECT_EQ(bin->weights()[0], 0.0);
  ++bin->Npoint;
  pool.release(bin);
}

// ---- holders and release ----

// Links children under parent the way learning does: each gains a hold.
void link(Bin* parent, Bin* upper, Bin* lower) {
  parent->cut_dir = 0;
  parent->upper = upper;
  parent->lower = lower;
  parent->nb_leaves = upper->nb_leaves + lower->nb_leaves;
  ++upper->Npoint;
  ++lower->Npoint;
}

class BinRelease : public BinTest {
 protected:
  Bin* held_leaf(double w1) {
    const ClassArrays arrays({w1, 0.5, 0.0});
    Bin* bin = pool.make(arrays.counts.data(), arrays.weights.data(), 0.25);
    ++bin->Npoint;
    return bin;
  }

  BinPool pool{settings};
};

TEST_F(BinRelease, ABinHeldTwiceSurvivesOneRelease) {
  Bin* bin = held_leaf(0.75);
  ++bin->Npoint;  // a second holder
  EXPECT_EQ(pool.live(), 1u);
  pool.release(bin);
  EXPECT_EQ(pool.live(), 1u);
  EXPECT_EQ(bin->Npoint, 1);
  EXPECT_EQ(bin->label, 1);
  EXPECT_EQ(bin->weights()[1], 0.75);
  EXPECT_EQ(bin->weights()[0], 1.25);
  pool.release(bin);
  EXPECT_EQ(pool.live(), 0u);
}

TEST_F(BinRelease, ReleasingAParentReleasesEachChildOnce) {
  Bin* parent = held_leaf(0.5);
  Bin* upper = held_leaf(0.25);  // also held by its dictionary entry
  Bin* lower = held_leaf(0.125);
  ++lower->Npoint;  // and by another candidate parent
  link(parent, upper, lower);
  EXPECT_EQ(upper->Npoint, 2);
  EXPECT_EQ(lower->Npoint, 3);
  EXPECT_EQ(pool.live(), 3u);

  pool.release(parent);
  EXPECT_EQ(pool.live(), 2u);
  EXPECT_EQ(upper->Npoint, 1);
  EXPECT_EQ(lower->Npoint, 2);
  pool.release(upper);
  EXPECT_EQ(pool.live(), 1u);
  pool.release(lower);
  pool.release(lower);
  EXPECT_EQ(pool.live(), 0u);
}

TEST_F(BinRelease, ReleasingARootFreesTheUnheldTreeBelowIt) {
  // root cut into left (over a and b) and right (over c and d); right also
  // has a holder outside the tree.
  Bin* root = held_leaf(0.5);
  Bin* left = held_leaf(0.5);
  Bin* right = held_leaf(0.5);
  Bin* a = held_leaf(0.5);
  Bin* b = held_leaf(0.5);
  Bin* c = held_leaf(0.5);
  Bin* d = held_leaf(0.5);
  link(left, a, b);
  link(right, c, d);
  link(root, left, right);
  // Every bin but the root drops its own first hold: only links remain,
  // plus one extra hold on right.
  for (Bin* bin : {left, a, b, c, d}) pool.release(bin);
  EXPECT_EQ(pool.live(), 7u);

  pool.release(root);
  EXPECT_EQ(pool.live(), 3u) << "right, c and d stay";
  EXPECT_EQ(right->Npoint, 1);
  EXPECT_EQ(c->Npoint, 1);
  EXPECT_EQ(d->Npoint, 1);
  pool.release(right);
  EXPECT_EQ(pool.live(), 0u);
}

TEST_F(BinRelease, AReusedRecordStartsAsAFreshLeaf) {
  // Freed records are chained through upper; a reused one must not keep that link.
  Bin* first = held_leaf(0.5);
  Bin* second = held_leaf(0.5);
  pool.release(first);
  pool.release(second);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Bin* bin = held_leaf(0.0);
    EXPECT_EQ(bin->upper, nullptr);
    EXPECT_EQ(bin->lower, nullptr);
    EXPECT_EQ(bin->Npoint, 1);
    EXPECT_EQ(bin->cut_dir, -1);
    EXPECT_EQ(bin->nb_leaves, 1);
    EXPECT_EQ(bin->ctr, -0.0001);
    EXPECT_EQ(bin->label, 2);
    EXPECT_EQ(bin->counts()[0], 3);
    EXPECT_EQ(bin->weights()[0], 0.5);
  }
  EXPECT_EQ(pool.live(), 2u);
  EXPECT_EQ(pool.peak_live(), 2u);
}

TEST_F(BinRelease, ManyBinsComeAndGo) {
  // Enough records to need several blocks; each keeps its own arrays.
  std::vector<Bin*> bins;
  for (int i = 0; i < 1000; ++i) bins.push_back(held_leaf(0.001 * i));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(bins[static_cast<std::size_t>(i)]->weights()[1], 0.001 * i) << i;
    ASSERT_EQ(bins[static_cast<std::size_t>(i)]->counts()[0], 3) << i;
  }
  EXPECT_EQ(pool.live(), 1000u);
  for (Bin* bin : bins) pool.release(bin);
  EXPECT_EQ(pool.live(), 0u);
  EXPECT_EQ(pool.peak_live(), 1000u);
}

TEST_F(BinRelease, ReleasingAnUnheldBinFails) {
  const ClassArrays arrays({0.5, 0.5, 0.0});
  Bin* bin = pool.make(arrays.counts.data(), arrays.weights.data(), 0.25);
  const FailureSeen seen = run_expecting_failure([&] { pool.release(bin); });
  EXPECT_EQ(seen.message, kNpointMessage);
  EXPECT_TRUE(seen.internal);
}

TEST_F(BinRelease, ReleasingMoreOftenThanHeldFails) {
  Bin* bin = held_leaf(0.5);
  pool.release(bin);
  const FailureSeen seen = run_expecting_failure([&] { pool.release(bin); });
  EXPECT_EQ(seen.message, kNpointMessage);
  EXPECT_TRUE(seen.internal);
}

TEST_F(BinRelease, UpperIsReleasedBeforeLower) {
  // An unheld upper child fails before lower loses its hold.
  Bin* parent = held_leaf(0.5);
  const ClassArrays arrays({0.5, 0.5, 0.0});
  Bin* upper = pool.make(arrays.counts.data(), arrays.weights.data(), 0.125);
  Bin* lower = held_leaf(0.5);
  parent->upper = upper;
  parent->lower = lower;
  parent->nb_leaves = 2;
  ++lower->Npoint;
  const FailureSeen seen = run_expecting_failure([&] { pool.release(parent); });
  EXPECT_EQ(seen.message, kNpointMessage);
  EXPECT_EQ(lower->Npoint, 2);
}

TEST_F(BinRelease, AHeldBinReleasesWithoutAnyOutput) {
  Bin* bin = held_leaf(0.5);
  const FailureSeen seen = run_expecting_failure([&] { pool.release(bin); });
  EXPECT_EQ(seen.message, "");
  EXPECT_FALSE(seen.internal);
}

}  // namespace
