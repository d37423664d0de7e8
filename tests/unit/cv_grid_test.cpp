// SPDX-License-Identifier: GPL-3.0-or-later
// The grid runner: every (setting, fold) result is that of the learning
// done alone on the fold's training part; results do not depend on the
// number of threads; a failing learning stops the grid and its failure
// reaches the caller after every worker has stopped. Folds are stratified
// and fixed by their seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/failure.h"
#include "engine/learn/depth_budget.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/tree.h"
#include "toolbox/cv_grid.h"
#include "toolbox/fold_assignment.h"

namespace {

// Checks run_grid against learnings done one at a time, and tests the fold assignment and its
// generator separately. random_data makes the points and their folds, small_grid the twelve
// settings, and expect_alone rebuilds one fold's training and held-out parts to recompute a single
// result. Results are stored setting by setting with the folds of each side by side, so the tests
// index them as setting * folds + fold. Fixed seeds make every run see the same data.
CrossValidationData random_data(std::size_t n, int32_t nb_c, int32_t nb_folds, bool weighted) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CrossValidationData data;
  data.dim = 2;
  data.nb_c = nb_c;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = unit(rng);
    const double y = unit(rng);
    data.coords.push_back(x);
    data.coords.push_back(y);
    // The sum stays below 1 + 0.5 + 0.3 = 1.8, so the quotient scales to [0, nb_c). For x 0.9, y
    // 0.6 and a third draw of 0.5 it is 1.35 / 1.8 * 3 = 2.25, giving class 3. The min below keeps
    // a value rounded up to nb_c within the last class.
    const auto c = static_cast<int32_t>((x + 0.5 * y + 0.3 * unit(rng)) / 1.8 * nb_c);
    data.classes.push_back(1 + std::min(c, nb_c - 1));
    // Weights stay empty in the unweighted case, which expect_alone reads as 1 per point. The
    // extra draw also shifts the generator, so weighted and unweighted data differ in their points
    // too.
    if (weighted) data.weights.push_back(0.5 + unit(rng));
  }
  data.nb_folds = nb_folds;
  data.folds = stratified_folds(data.classes, nb_c, nb_folds, 5);
  return data;
}

std::vector<GridSetting> small_grid(int32_t nb_c) {
  std::vector<GridSetting> grid;
  for (const int32_t penalty : {1, 2, 3}) {
    // The weights under depth budgets none, 2, 3 and 3 again. Kinds 1 and 2
    // share their mode and cuts, so learnings under one budget share their
    // counting, across kinds and weights.
    const int32_t depths[] = {kNoDepthBudget, 2, 3, 3};
    int32_t at = 0;
    for (const double w : {0.002, 0.05, 0.4, 0.9}) {
      GridSetting s;
      s.mode = penalty == 3 ? 2 : 1;
      s.penalty = penalty;
      s.pen_wt.assign(static_cast<std::size_t>(nb_c), w);
      s.leaf_cost = penalty == 1 ? w : 0.0;
      // The cuts add up to 6, or 7 for kind 3, so the depth budgets of 2 and 3 really bind.
      s.max_cuts = {static_cast<uint16_t>(penalty == 3 ? 4 : 3), 3};
      s.max_depth = depths[at++];
      grid.push_back(s);
    }
  }
  return grid;
}

// The learning of one setting on one fold, alone.
void expect_alone(const CrossValidationData& data, const GridSetting& setting, int32_t fold, double error,
                  int32_t leaves) {
  std::vector<double> train, test;
  std::vector<int32_t> train_classes, test_classes;
  std::vector<double> train_weights, test_weights;
  for (std::size_t i = 0; i < data.classes.size(); ++i) {
    const bool held_out = data.folds[i] == fold;
    (held_out ? test : train).insert((held_out ? test : train).end(), &data.coords[2 * i], &data.coords[2 * i] + 2);
    (held_out ? test_classes : train_classes).push_back(data.classes[i]);
    (held_out ? test_weights : train_weights).push_back(data.weights.empty() ? 1.0 : data.weights[i]);
  }
  // Without given weights the ones collected above are replaced by equal weights over the training
  // part alone. The held-out weights stay 1, so the error is the share of misclassified points.
  if (data.weights.empty()) train_weights = equal_weights(train_classes.size());
  // Only the training labels go in, but the number of classes is that of the whole data, so a
  // class missing from this training part does not change it.
  const Settings settings = make_settings(request_of(setting, 2, data.nb_c), train_classes.data(), train_classes.size());
  const Tree tree = learn_within_depth(settings, PointSet{2, train_classes.size(), train.data(), train_classes.data()},
                                       setting.max_cuts, setting.max_depth, train_weights, Hooks{});
  double wrong = 0.0, total = 0.0;
  for (std::size_t i = 0; i < test_classes.size(); ++i) {
    std::vector<uint16_t> scratch(2);
    if (classify(tree, &test[2 * i], scratch).label != test_classes[i]) wrong += test_weights[i];
    total += test_weights[i];
  }
  // Exact equality is intended: the grid has to arrive at the very same double, not a close one.
  EXPECT_EQ(error, wrong / total) << "fold " << fold;
  EXPECT_EQ(leaves, tree.root().nb_leaves) << "fold " << fold;
}

TEST(CrossValidationGrid, EachResultIsTheLearningAloneAndThreadsChangeNothing) {
  for (const bool weighted : {false, true}) {
    const CrossValidationData data = random_data(400, 3, 4, weighted);
    const std::vector<GridSetting> grid = small_grid(3);
    GridRunOptions options;
    options.threads = 1;
    const GridOutcome one = run_grid(data, grid, options);
    ASSERT_EQ(one.fold_error.size(), grid.size() * 4);
    for (std::size_t g = 0; g < grid.size(); ++g) {
      for (int32_t f = 0; f < 4; ++f) {
        // Setting 2 on fold 3 is at 2 * 4 + 3 = 11 of the 48 results.
        const std::size_t k = g * 4 + static_cast<std::size_t>(f);
        expect_alone(data, grid[g], f, one.fold_error[k], one.leaves[k]);
      }
    }
    // 64 threads are more than the 48 results, so this also covers workers left without a learning
    // of their own.
    for (const int32_t threads : {2, 3, 8, 64}) {
      options.threads = threads;
      const GridOutcome other = run_grid(data, grid, options);
      EXPECT_EQ(std::memcmp(one.fold_error.data(), other.fold_error.data(), one.fold_error.size() * sizeof(double)), 0)
          << threads << " threads";
      EXPECT_EQ(one.leaves, other.leaves) << threads << " threads";
    }
  }
}

TEST(CrossValidationGrid, AFailingLearningReachesTheCallerAfterTheWorkersStop) {
  const CrossValidationData data = random_data(300, 2, 3, false);
  std::vector<GridSetting> grid = small_grid(2);
  // Entries 4 and 7 are both of kind 2, the first without a depth budget and the second with a
  // budget of 3. Both break the same rule, so the expected message does not depend on which worker
  // fails first.
  grid[4].pen_wt = {0.1, 0.2, 0.3};  // three weights for two classes
  grid[7].pen_wt = {0.1, 0.2, 0.3, 0.4};
  for (const int32_t threads : {1, 4}) {
    GridRunOptions options;
    options.threads = threads;
    try {
      run_grid(data, grid, options);
      // Reached only when run_grid returns normally. An exception leaving a std::thread's function
      // would end the process, so a worker's failure has to be carried over to the calling thread
      // to be caught here.
      ADD_FAILURE() << "no failure with " << threads << " threads";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "Number of penalty weights must be 1 or number of classes");
    }
  }
}

TEST(CrossValidationGrid, ProgressIsReportedOnTheCallingThread) {
  const CrossValidationData data = random_data(2000, 2, 5, false);
  std::vector<GridSetting> grid = small_grid(2);
  GridRunOptions options;
  options.threads = 2;
  // A very short interval, together with 2000 points, lets reports fall due while the learnings
  // still run; the test needs at least one.
  options.progress_seconds = 1e-4;
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  std::size_t last = 0;
  // The callback updates plain locals without a lock, which is sound only while it runs on the
  // calling thread, the very thing checked. The done count may repeat between calls but must not
  // fall.
  options.progress = [&](std::size_t done, std::size_t total, double) {
    ++calls;
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    EXPECT_LE(last, done);
    EXPECT_EQ(total, grid.size() * 5);
    last = done;
  };
  run_grid(data, grid, options);
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(elsewhere);
}

TEST(FoldAssignment, StratifiedBalancedAndFixedByTheSeed) {
  std::vector<int32_t> classes;
  // A square is 0 or 1 modulo 4, so even i give class 1 and odd i class 2: 52 and 51 points. Class
  // 3 is requested below but has no points, so its spread is 0.
  for (int32_t i = 0; i < 103; ++i) classes.push_back(1 + (i * i) % 4 % 3);  // uneven class sizes
  for (const int32_t k : {2, 5, 10}) {
    const std::vector<int32_t> folds = stratified_folds(classes, 3, k, 11);
    EXPECT_EQ(folds, stratified_folds(classes, 3, k, 11));
    EXPECT_NE(folds, stratified_folds(classes, 3, k, 12));
    std::vector<std::vector<int32_t>> count(4, std::vector<int32_t>(static_cast<std::size_t>(k), 0));
    std::vector<int32_t> size(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < classes.size(); ++i) {
      // These assertions stop the test before a fold out of range is used as an index below.
      ASSERT_GE(folds[i], 0);
      ASSERT_LT(folds[i], k);
      ++count[static_cast<std::size_t>(classes[i])][static_cast<std::size_t>(folds[i])];
      ++size[static_cast<std::size_t>(folds[i])];
    }
    for (int32_t c = 1; c <= 3; ++c) {
      const auto& per_fold = count[static_cast<std::size_t>(c)];
      // With 10 folds, the 52 points of class 1 must fall as two folds of 6 and eight of 5.
      EXPECT_LE(*std::max_element(per_fold.begin(), per_fold.end()) - *std::min_element(per_fold.begin(), per_fold.end()), 1)
          << "class " << c << ", " << k << " folds";
    }
    // Balance within each class does not ensure this: a fold taking the larger share of both
    // classes would hold 6 + 6 = 12 points against 5 + 5 = 10 elsewhere. The remainders must go to
    // different folds.
    EXPECT_LE(*std::max_element(size.begin(), size.end()) - *std::min_element(size.begin(), size.end()), 1);
  }
}

// The generator's first outputs for seed 0: the published splitmix64
// sequence, which every platform and host must reproduce.
TEST(FoldAssignment, TheGeneratorGivesTheKnownSplitMix64Sequence) {
  FoldRandom random(0);
  // Three successive outputs check how the state advances as well as how one value is mixed.
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(random.next(), 0x06c45d188009454fULL);
}

}  // namespace
