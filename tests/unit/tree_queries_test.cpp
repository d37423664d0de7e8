// SPDX-License-Identifier: GPL-3.0-or-later
// Classification, depth and statistics over small trees built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/learn/classify_on_team.h"
#include "engine/learn/worker_team.h"
#include "engine/learn/optimal_tree.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"
#include "engine/tree/tree.h"
#include "test_support.h"

namespace {

constexpr double kHalfUlpOfOne = 1.1102230246251565e-16;  // 2^-53

// Two classes, two dimensions. Trees are built as bins, the way learning
// leaves them, and queried as the tree copied out of them.
class TreeQueries : public ::testing::Test {
 protected:
  void configure(int32_t mode) { rp = configured(mode); }
  static Settings configured(int32_t mode) {
    Settings rp;
    rp.DIM = 2;
    rp.NB_C = 2;
    rp.MODE = mode;
    rp.NB_TRAIN = {8, 4, 4};
    rp.index_classes();
    return rp;
  }

  // A leaf from per-class counts and weights (classes 1 and 2).
  Bin* leaf(int32_t k1, int32_t k2, double w1, double w2, double volume = 0.5) {
    const int32_t counts[3] = {-99, k1, k2};
    const double weights[3] = {-99.0, w1, w2};
    return pool.make(counts, weights, volume);
  }
  Bin* empty(double volume = 0.5) { return leaf(0, 0, 0.0, 0.0, volume); }

  // Cuts parent along d, the way learning links children: each child gains a hold.
  static Bin* cut(Bin* parent, int32_t d, Bin* upper, Bin* lower) {
    parent->cut_dir = d;
    parent->upper = upper;
    parent->lower = lower;
    parent->nb_leaves = upper->nb_leaves + lower->nb_leaves;
    ++upper->Npoint;
    ++lower->Npoint;
    return parent;
  }

  int16_t classify(const Bin& root, double x0, double x1) const {
    const double coord[2] = {x0, x1};
    std::vector<uint16_t> resolution(2, 7);  // stale scratch: classify must reset it
    return ::classify(copied(root, rp.slots), coord, resolution).label;
  }
  int32_t depth(const Bin& root) const { return ::depth(copied(root, rp.slots)); }

  Settings rp = configured(1);  // before the pool, which sizes its records by NB_C
  BinPool pool{rp};
};

// ---- classify ----

TEST_F(TreeQueries, RoutesByParityOfTheIndexAlongTheCut) {
  // Root labelled 1 (0.5 > 0.25), upper leaf labelled 2, lower leaf labelled 1.
  Bin* along0 = cut(leaf(2, 1, 0.5, 0.25), 0, leaf(0, 1, 0.0, 0.25), leaf(2, 0, 0.5, 0.0));
  Bin* along1 = cut(leaf(2, 1, 0.5, 0.25), 1, leaf(0, 1, 0.0, 0.25), leaf(2, 0, 0.5, 0.0));
  struct Case {
    double x;
    int16_t expected;
  };
  // At resolution 1: 0.3 -> index 0 (lower), 0.5 and 0.7 -> index 1 (upper);
  // 1.0 would be index 2 (even), but it lies in the top cell, index 1: upper.
  const Case cases[] = {{0.0, 1}, {0.3, 1}, {0.4999999, 1}, {0.5, 2}, {0.7, 2}, {1.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("x = " + std::to_string(c.x));
    EXPECT_EQ(classify(*along0, c.x, 0.3), c.expected);
    EXPECT_EQ(classify(*along0, c.x, 0.9), c.expected) << "the other coordinate must not matter";
    EXPECT_EQ(classify(*along1, 0.3, c.x), c.expected);
    EXPECT_EQ(classify(*along1, 0.9, c.x), c.expected);
  }
}

TEST_F(TreeQueries, ResolutionGrowsAlongThePath) {
  // Cut along 0, then the upper half [0.5, 1) cut along 0 again and the lower
  // half cut along 1: leaves labelled so each path has its own answer.
  //   x0 in [0.75, 1]          -> UU (class 1)
  //   x0 in [0.5, 0.75)        -> UL (class 2)
  //   x0 < 0.5, x1 >= 0.5      -> LU (class 2)
  //   x0 < 0.5, x1 < 0.5       -> LL (class 1)
  Bin* upper = cut(leaf(1, 1, 0.25, 0.25), 0, leaf(1, 0, 0.25, 0.0), leaf(0, 1, 0.0, 0.25));
  Bin* lower = cut(leaf(1, 1, 0.25, 0.25), 1, leaf(0, 1, 0.0, 0.25), leaf(1, 0, 0.25, 0.0));
  Bin* root = cut(leaf(2, 2, 0.5, 0.5), 0, upper, lower);
  struct Case {
    double x0, x1;
    int16_t expected;
  };
  const Case cases[] = {
      {0.8, 0.1, 1}, {0.75, 0.9, 1}, {1.0, 0.0, 1},  // index 3 at resolution 2 (1.0 in the top cell)
      {0.5, 0.1, 2}, {0.7, 0.9, 2},                  // index 2 at resolution 2
      {0.2, 0.5, 2}, {0.0, 1.0, 2},                  // x1 index 1 at resolution 1
      {0.2, 0.3, 1}, {0.49, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point (" + std::to_string(c.x0) + ", " + std::to_string(c.x1) + ")");
    EXPECT_EQ(classify(*root, c.x0, c.x1), c.expected);
  }
}

TEST_F(TreeQueries, UnlabelledLeafTakesTheNearestLabelAbove) {
  // Root labelled 1 with an empty upper half: the root's label.
  Bin* shallow = cut(leaf(3, 1, 0.75, 0.25), 0, empty(), leaf(3, 1, 0.75, 0.25));
  ASSERT_EQ(shallow->upper->label, -1);
  EXPECT_EQ(classify(*shallow, 0.7, 0.5), 1);
  // Root labelled 1, its upper half labelled 2 and cut with an empty upper
  // quarter: the quarter takes its parent's 2, not the root's 1.
  Bin* upper = cut(leaf(0, 2, 0.0, 0.5), 0, empty(0.25), leaf(0, 2, 0.0, 0.5, 0.25));
  Bin* deep = cut(leaf(3, 2, 0.75, 0.5), 0, upper, leaf(3, 0, 0.75, 0.0));
  EXPECT_EQ(classify(*deep, 0.9, 0.5), 2);
  EXPECT_EQ(classify(*deep, 0.6, 0.5), 2);
  EXPECT_EQ(classify(*deep, 0.1, 0.5), 1);
}

TEST_F(TreeQueries, NothingLabelledOnThePathGivesMinusOne) {
  // A root without weight has no label; its lower half is labelled 2.
  Bin* root = cut(leaf(0, 0, 0.0, 0.0), 0, empty(), leaf(0, 1, 0.0, 0.0));
  root->lower->label = 2;
  ASSERT_EQ(root->label, -1);
  EXPECT_EQ(classify(*root, 0.7, 0.5), -1);
  EXPECT_EQ(classify(*root, 0.3, 0.5), 2);
}

TEST_F(TreeQueries, SingleLeafTree) {
  Bin* root = leaf(1, 3, 0.25, 0.75, 1.0);
  EXPECT_EQ(depth(*root), 0);
  for (double x : {0.0, 0.5, 1.0}) EXPECT_EQ(classify(*root, x, 1.0 - x), 2);
}

// ---- the copied tree ----

TEST_F(TreeQueries, CopyListsANodeThenItsLowerThenItsUpperSubtree) {
  Bin* upper = cut(leaf(1, 1, 0.25, 0.25, 0.5), 1, leaf(0, 1, 0.0, 0.25, 0.25), leaf(1, 0, 0.25, 0.0, 0.25));
  Bin* root = cut(leaf(3, 1, 0.75, 0.25, 1.0), 0, upper, leaf(2, 0, 0.5, 0.0));
  const Tree tree = copied(*root, rp.slots);
  // Pre-order: root 0, its lower leaf 1, its upper cut 2 with lower 3, upper 4.
  struct Expected {
    int32_t cut_dir, lower, upper;
    int32_t count1;
    double volume;
  };
  const Expected expected[] = {{0, 1, 2, 3, 1.0}, {-1, -1, -1, 2, 0.5}, {1, 3, 4, 1, 0.5}, {-1, -1, -1, 1, 0.25},
                               {-1, -1, -1, 0, 0.25}};
  ASSERT_EQ(tree.nodes.size(), 5u);
  ASSERT_EQ(tree.counts.size(), 5u * 3);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    EXPECT_EQ(tree.nodes[i].cut_dir, expected[i].cut_dir);
    EXPECT_EQ(tree.nodes[i].lower, expected[i].lower);
    EXPECT_EQ(tree.nodes[i].upper, expected[i].upper);
    EXPECT_EQ(tree.counts_of(i)[1], expected[i].count1);
    EXPECT_EQ(tree.nodes[i].volume, expected[i].volume);
  }
  EXPECT_EQ(tree.nodes[0].nb_leaves, 3);
  EXPECT_EQ(tree.weights_of(2)[0], 0.5);
  const double coord[2] = {0.7, 0.2};
  std::vector<uint16_t> resolution(2);
  const Classification reached = ::classify(tree, coord, resolution);
  EXPECT_EQ(reached.leaf, 3);
  EXPECT_EQ(reached.label, 1);
}

// Many points at once must go where one classify() per point sends them,
// coordinates outside the cube counting as its nearest face.
TEST(ClassifyPoints, AgreesWithOneDescentPerPoint) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> unit(0.0, 1.0), wide(-0.5, 1.5);
  LearningProblem p;
  p.dim = 3;
  p.max_cuts = {3, 0, 4};
  for (int i = 0; i < 400; ++i) {
    for (int d = 0; d < 3; ++d) p.coords.push_back(unit(rng));
    p.labels.push_back(p.coords[p.coords.size() - 3] + p.coords.back() > 1.0 ? 2 : 1);
    p.weights.push_back(1.0 / 400);
  }
  p.labels[7] = 3;  // a rare class
  p.penalty = 1;
  p.cst_pen = 0.004;
  const Settings settings = p.settings();
  const Tree tree = learn(settings, p.points(), p.max_cuts, p.weights, Hooks());
  ASSERT_GT(tree.root().nb_leaves, 4);

  std::vector<double> coords;
  for (int i = 0; i < 3000; ++i) coords.push_back(i % 7 == 0 ? std::round(wide(rng) * 8) / 8 : wide(rng));
  const PointSet points{3, 1000, coords.data(), nullptr};
  std::vector<int16_t> labels(1000);
  std::vector<int32_t> leaves(1000);
  classify_points(tree, points, labels.data(), leaves.data());
  std::vector<uint16_t> resolution(3);
  for (std::size_t i = 0; i < 1000; ++i) {
    double point[3];
    for (std::size_t d = 0; d < 3; ++d) point[d] = std::min(1.0, std::max(0.0, coords[3 * i + d]));
    const Classification one = classify(tree, point, resolution);
    ASSERT_EQ(labels[i], one.label) << "point " << i;
    ASSERT_EQ(leaves[i], one.leaf) << "point " << i;
  }
}

// A random tree, pre-order, cut at most max_cuts[d] times along d on any
// path; some nodes, leaves among them, without a label. With counted set,
// every node has a count of points (any: it only steers the lookup table).
Tree random_tree(std::mt19937& rng, const std::vector<int>& max_cuts, bool counted, int most_nodes) {
  Tree tree;
  std::uniform_int_distribution<int> label(-1, 3), count(0, 50);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<int> cuts(max_cuts.size(), 0);
  const auto grow = [&](const auto& self, int level) -> int32_t {
    const auto at = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.push_back(TreeNode::leaf());
    tree.nodes.back().label = static_cast<int16_t>(label(rng));
    std::vector<int32_t> open;
    for (std::size_t d = 0; d < cuts.size(); ++d) {
      if (cuts[d] < max_cuts[d]) open.push_back(static_cast<int32_t>(d));
    }
    if (open.empty() || static_cast<int>(tree.nodes.size()) >= most_nodes || unit(rng) < 0.04 * level) return at;
    const int32_t d = open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
    ++cuts[static_cast<std::size_t>(d)];
    const int32_t lower = self(self, level + 1);
    const int32_t upper = self(self, level + 1);
    --cuts[static_cast<std::size_t>(d)];
    TreeNode& node = tree.nodes[static_cast<std::size_t>(at)];
    node.cut_dir = d;
    node.lower = lower;
    node.upper = upper;
    return at;
  };
  grow(grow, 0);
  if (counted) {
    for (std::size_t n = 0; n < tree.nodes.size(); ++n) tree.counts.push_back(count(rng));
  }
  return tree;
}

// However the classifier's lookup table comes out (none, the top bits
// chosen, every bit the tree reads), each point must end in the leaf, with
// the label, that the plain descent gives: coordinates outside the cube,
// on cell boundaries and next to 1 among them.
TEST(Classifier, AgreesWithThePlainDescentOnRandomTrees) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> wide(-0.25, 1.25);
  std::uniform_int_distribution<int> resolution(0, 16);
  const std::vector<std::vector<int>> shapes = {{16}, {3}, {10, 10}, {16, 16}, {4, 0, 6}, {5, 5, 5, 5}, {2, 9, 1}};
  const std::size_t hints[] = {0, 1000, std::size_t{1} << 22};
  int trees = 0;
  int parted = 0;
  WorkerTeam team(4);
  const TeamShare shared_on_team(team);
  const ShareOut& team_share = *shared_on_team.get();
  for (const std::vector<int>& max_cuts : shapes) {
    for (int trial = 0; trial < 6; ++trial, ++trees) {
      const Tree tree = random_tree(rng, max_cuts, trial % 2 == 0, trial < 3 ? 60 : 6000);
      const auto dim = static_cast<int32_t>(max_cuts.size());
      std::vector<double> coords;
      for (int i = 0; i < 3000 * dim; ++i) {
        switch (i % 5) {
          case 0: coords.push_back(std::ldexp(std::floor(wide(rng) * 65536), -resolution(rng))); break;
          case 1: coords.push_back(i % 3 == 0 ? 1.0 - kHalfUlpOfOne : (i % 3 == 1 ? 1.0 : -0.0)); break;
          default: coords.push_back(wide(rng));
        }
      }
      const PointSet points{dim, coords.size() / static_cast<std::size_t>(dim), coords.data(), nullptr};
      std::vector<uint16_t> scratch(max_cuts.size());
      for (const std::size_t hint : hints) {
        SCOPED_TRACE("tree " + std::to_string(trees) + ", " + std::to_string(tree.nodes.size()) + " nodes, hint " +
                     std::to_string(hint));
        // Made on one thread, shared out with its parts run last first, or on a team.
        const Classifier whole(tree, dim, hint);
        int32_t tasks = 0;
        const ShareOut backwards = [&tasks](int32_t count, const std::function<void(int32_t)>& job) {
          tasks = std::max(tasks, count);
          for (int32_t t = count; t-- > 0;) job(t);
        };
        const Classifier in_parts(tree, dim, hint, &backwards);
        if (tasks > 1) ++parted;
        const Classifier on_team(tree, dim, hint, &team_share);
        for (const Classifier* classifier : {&whole, &in_parts, &on_team}) {
          std::vector<int16_t> labels(points.size());
          std::vector<int32_t> leaves(points.size());
          classifier->classify(points, labels.data(), leaves.data());
          for (std::size_t i = 0; i < points.size(); ++i) {
            double point[4];
            for (std::size_t d = 0; d < max_cuts.size(); ++d) {
              point[d] = std::min(1.0, std::max(0.0, points.coord(i)[d]));
            }
            const Classification plain = classify(tree, point, scratch);
            ASSERT_EQ(leaves[i], plain.leaf) << "point " << i << (classifier == &whole ? "" : ", made in parts");
            ASSERT_EQ(labels[i], plain.label) << "point " << i << (classifier == &whole ? "" : ", made in parts");
          }
        }
      }
    }
  }
  EXPECT_GT(parted, 10) << "trees large enough to be made in parts";
}

// Labels handed over part by part from the workers: each point's exactly
// once, where classify_points puts it, on any team.
TEST(Classifier, HandsEveryLabelOverOnceOnAnyTeam) {
  std::mt19937 rng(5);
  const Tree tree = random_tree(rng, {6, 6}, true, 3000);
  std::uniform_real_distribution<double> wide(-0.25, 1.25);
  std::vector<double> coords(2 * 150000);
  for (double& x : coords) x = wide(rng);
  const PointSet points{2, coords.size() / 2, coords.data(), nullptr};
  std::vector<int16_t> expected(points.size());
  classify_points(tree, points, expected.data(), nullptr);
  const Classifier classifier(tree, 2, points.size());
  for (const int32_t threads : {1, 3, 8}) {
    WorkerTeam team(threads);
    std::vector<int16_t> labels(points.size(), -7);
    std::vector<int> times(points.size(), 0);
    classify_points_on_team(
        classifier, points,
        [&](std::size_t first, const int16_t* part, std::size_t count) {
          for (std::size_t i = 0; i < count; ++i) {
            labels[first + i] = part[i];
            ++times[first + i];
          }
        },
        Hooks(), team);
    EXPECT_EQ(labels, expected) << threads << " threads";
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<std::ptrdiff_t>(points.size())) << threads;
  }
}

// ---- depth ----

TEST_F(TreeQueries, DepthIsTheLongestPath) {
  // The deep side upper in one tree, lower in the other: both count.
  auto chain = [&](int levels) {
    Bin* bin = leaf(1, 0, 0.125, 0.0);
    for (int i = 0; i < levels; ++i) bin = cut(leaf(1, 0, 0.125, 0.0), i % 2, bin, empty());
    return bin;
  };
  Bin* deep_upper = cut(leaf(2, 0, 0.25, 0.0), 0, chain(3), leaf(1, 0, 0.125, 0.0));
  Bin* deep_lower = cut(leaf(2, 0, 0.25, 0.0), 0, chain(1), chain(4));
  EXPECT_EQ(depth(*deep_upper), 4);
  EXPECT_EQ(depth(*deep_lower), 5);
  EXPECT_EQ(depth(*chain(2)), 2);
}

// ---- compute_stats ----

struct Sums {
  double errors[3] = {0.0, 0.0, 0.0};
  double penalties[3] = {0.0, 0.0, 0.0};
  double volume = 0.0;
  void of(const Bin& root, const Settings& settings) {
    const TreeStatistics stats = compute_stats(copied(root, settings.slots), settings);
    for (std::size_t c = 0; c < 3; ++c) {
      errors[c] = stats.errors[c];
      penalties[c] = stats.penalties[c];
    }
    volume = stats.volume_total;
  }
};

// Four leaves, weights in binary fractions so every sum is exact:
//   UU label 1 (0.25, 0.125)     errors[0] += 0.125, errors[2] += 0.125
//   UL label 2 (0.0625, 0.25)    errors[0] += 0.0625, errors[1] += 0.0625
//   LU empty, no label           nothing (all its weights are 0)
//   LL label -1 set by hand on (0.5, 0.03125): errors[0] += 0.53125,
//      errors[1] += 0.5, errors[2] += 0.03125
// Counts: UU (1, 1), UL (1, 2), LU (0, 0), LL (2, 1); k0 = 2, 3, 0, 3.
class FourLeaves : public TreeQueries {
 protected:
  void SetUp() override {
    TreeQueries::SetUp();
    Bin* upper = cut(leaf(2, 3, 0.3125, 0.375, 0.5), 1, leaf(1, 1, 0.25, 0.125, 0.25), leaf(1, 2, 0.0625, 0.25, 0.25));
    Bin* lower = cut(leaf(2, 1, 0.5, 0.03125, 0.5), 1, empty(0.25), leaf(2, 1, 0.5, 0.03125, 0.25));
    lower->lower->label = -1;
    root = cut(leaf(4, 4, 0.8125, 0.40625, 1.0), 0, upper, lower);
  }
  Bin* root = nullptr;
};

TEST_F(FourLeaves, ConstantPenaltyCountsLeaves) {
  rp.PENALTY = 1;
  rp.cst_pen = 0.5;
  Sums s;
  s.of(*root, rp);
  EXPECT_EQ(s.errors[0], 0.125 + 0.0625 + 0.53125);
  EXPECT_EQ(s.errors[1], 0.0625 + 0.5);
  EXPECT_EQ(s.errors[2], 0.125 + 0.03125);
  EXPECT_EQ(s.penalties[0], 2.0);
  EXPECT_EQ(s.penalties[1], 0.0);
  EXPECT_EQ(s.penalties[2], 0.0);
  EXPECT_EQ(s.volume, 0.0) << "only MODE 3 sums volumes";
}

TEST_F(FourLeaves, PenaltyTermsForAllPointsAndEachClass) {
  // NB_TRAIN = 8, 4, 4; leaf counts (k0; k1, k2): (2; 1, 1), (3; 1, 2),
  // (0; 0, 0), (3; 2, 1), all leaves of volume 0.25; cst_pen 0.5 on entry 0.
  rp.cst_pen = 0.5;
  // A made-up table so each lookup shows which count it used.
  rp.rademacher_table = {0.0, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0};
  const int32_t k0[] = {2, 3, 0, 3}, k1[] = {1, 1, 0, 2}, k2[] = {1, 2, 0, 1};
  auto sum = [](const int32_t* k, double N, double (*term)(int32_t, double)) {
    double total = 0.0;
    for (int leaf = 0; leaf < 4; ++leaf) total += term(k[leaf], N);
    return total;
  };
  struct Case {
    int32_t penalty;
    double (*term)(int32_t k, double N);
  };
  const Case cases[] = {
      {2, [](int32_t k, double N) { return std::sqrt(k / (N * N)); }},
      {3, [](int32_t k, double N) { return std::pow(2.0, k - 1) * (k > 0) / N; }},
      {4, [](int32_t k, double N) { return std::sqrt((k + N * 0.25) / (N * N)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PENALTY " + std::to_string(c.penalty));
    rp.PENALTY = c.penalty;
    Sums s;
    s.of(*root, rp);
    EXPECT_DOUBLE_EQ(s.penalties[0], 4 * 0.5 + sum(k0, 8.0, c.term));
    EXPECT_DOUBLE_EQ(s.penalties[1], sum(k1, 4.0, c.term));
    EXPECT_DOUBLE_EQ(s.penalties[2], sum(k2, 4.0, c.term));
    EXPECT_EQ(s.errors[0], 0.71875) << "errors do not depend on the penalty kind";
  }
  // PENALTY 3 in round numbers: (R2 + R3 + R0 + R3) / 8 = 10 / 8, and so on.
  rp.PENALTY = 3;
  Sums s;
  s.of(*root, rp);
  EXPECT_EQ(s.penalties[0], 2.0 + 10.0 / 8);
  EXPECT_EQ(s.penalties[1], (1.0 + 1.0 + 0.0 + 2.0) / 4);
  EXPECT_EQ(s.penalties[2], (1.0 + 2.0 + 0.0 + 1.0) / 4);
}

TEST_F(TreeQueries, ModeThreeSumsVolumeOfClassOneLeavesAndLeavesErrorZero) {
  configure(3);
  rp.PENALTY = 1;
  // MODE 3 labels: 2 when volume > weights[1], else 1.
  Bin* uu = leaf(3, 0, 0.375, 0.0, 0.25);     // 0.25 <= 0.375: label 1
  Bin* ul = leaf(1, 1, 0.125, 0.0625, 0.25);  // 0.25 > 0.125: label 2
  Bin* lower = leaf(4, 1, 0.5, 0.125, 0.5);   // 0.5 <= 0.5: label 1
  ASSERT_EQ(uu->label, 1);
  ASSERT_EQ(ul->label, 2);
  ASSERT_EQ(lower->label, 1);
  Bin* root = cut(leaf(8, 2, 1.0, 0.1875, 1.0), 0, cut(leaf(4, 1, 0.5, 0.0625, 0.5), 1, uu, ul), lower);
  Sums s;
  s.of(*root, rp);
  EXPECT_EQ(s.errors[0], 0.0);
  EXPECT_EQ(s.errors[1], 0.125);           // ul, labelled 2
  EXPECT_EQ(s.errors[2], 0.0 + 0.125);     // uu and lower, labelled 1
  EXPECT_EQ(s.volume, 0.25 + 0.5);
}

TEST_F(TreeQueries, ClassWithoutTrainingPointsHasNaNPenalty) {
  rp.NB_TRAIN = {4, 4, 0};
  rp.rademacher_table = {0.0, 1.0, 1.0, 1.5, 1.5};
  Bin* root = cut(leaf(4, 0, 1.0, 0.0, 1.0), 0, leaf(1, 0, 0.25, 0.0), leaf(3, 0, 0.75, 0.0));
  for (int32_t penalty : {2, 3, 4}) {
    SCOPED_TRACE("PENALTY " + std::to_string(penalty));
    rp.PENALTY = penalty;
    Sums s;
    s.of(*root, rp);
    EXPECT_TRUE(std::isnan(s.penalties[2]));
    EXPECT_FALSE(std::isnan(s.penalties[0]));
    EXPECT_FALSE(std::isnan(s.penalties[1]));
    EXPECT_EQ(s.penalties[0], s.penalties[1]) << "class 1 holds every point";
    EXPECT_EQ(s.errors[2], 0.0);
  }
}

TEST_F(TreeQueries, PenaltyOutsideOneToFourFails) {
  // The upper leaf, visited first, is labelled 2 and would add 0.25 to errors 0 and 1.
  Bin* root = cut(leaf(2, 2, 0.5, 0.75, 1.0), 0, leaf(1, 1, 0.25, 0.5), leaf(1, 1, 0.25, 0.25));
  for (int32_t penalty : {0, 5, -1}) {
    SCOPED_TRACE("PENALTY " + std::to_string(penalty));
    rp.PENALTY = penalty;
    rp.cst_pen = 1.0;
    Sums s;
    try {
      s.of(*root, rp);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "PENALTY invalid in compute_stats");
    }
  }
}

// Shared out, in whatever order the parts run and on a team, the
// statistics and the depth of a large learned tree are those of one
// thread, bit for bit: every mode and penalty kind, and a class without
// training points.
TEST(TreeWalks, SharedOutGiveTheOneThreadStatisticsAndDepth) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  LearningProblem p;
  p.dim = 2;
  p.max_cuts = {9, 9};
  p.nb_c = 3;  // class 3 has no points
  for (int i = 0; i < 60000; ++i) {
    const double x = unit(rng), y = unit(rng);
    p.coords.push_back(x);
    p.coords.push_back(y);
    p.labels.push_back(x + 0.3 * unit(rng) > 0.6 ? 2 : 1);
    p.weights.push_back(unit(rng));
  }
  p.pen_wt = {0.001, 0.001, 0.001};
  const ShareOut backwards = [](int32_t count, const std::function<void(int32_t)>& job) {
    for (int32_t t = count; t-- > 0;) job(t);
  };
  WorkerTeam team(8);
  const TeamShare team_share(team);
  const ShareOut& on_team = *team_share.get();
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  int large = 0;  // trees large enough to be shared out
  for (const int mode : {1, 2, 3}) {
    for (const int penalty : {1, 2, 3, 4}) {
      SCOPED_TRACE("MODE " + std::to_string(mode) + ", PENALTY " + std::to_string(penalty));
      p.mode = mode;
      p.penalty = penalty;
      const Settings settings = p.settings();
      const Tree tree = learn(settings, p.points(), p.max_cuts, p.weights, Hooks());
      if (tree.nodes.size() >= std::size_t{1} << 14) ++large;
      const TreeStatistics alone = compute_stats(tree, settings);
      for (const ShareOut* share : {&backwards, &on_team}) {
        const TreeStatistics shared = compute_stats(tree, settings, share);
        EXPECT_TRUE(same(alone.errors, shared.errors));
        EXPECT_TRUE(same(alone.penalties, shared.penalties));
        EXPECT_EQ(std::memcmp(&alone.volume_total, &shared.volume_total, sizeof(double)), 0);
        EXPECT_EQ(depth(tree, share), depth(tree));
      }
    }
  }
  EXPECT_GE(large, 8);
}

TEST_F(TreeQueries, UpperSubtreeIsSummedBeforeLower) {
  // Every leaf is labelled 2, so errors[1] sums their class-1 weights. One
  // leaf holds 1.0 and two hold 2^-53: 1.0 first swallows each small one
  // (ties to even), the two small ones first make 2^-52, which survives.
  rp.PENALTY = 1;
  const double tiny = kHalfUlpOfOne;
  auto labelled2 = [&](double w1) { return leaf(1, 1, w1, 2.0); };
  auto small_pair = [&] { return cut(labelled2(tiny + tiny), 1, labelled2(tiny), labelled2(tiny)); };
  // The big leaf in the upper half of the root ...
  ASSERT_NE((tiny + tiny) + 1.0, (1.0 + tiny) + tiny) << "the order must show in the sum";
  Bin* at_root = cut(leaf(3, 3, 1.0, 6.0), 0, labelled2(1.0), small_pair());
  // ... and one level down, with an empty lower half at the root.
  Bin* below = cut(leaf(3, 3, 1.0, 6.0), 0, cut(leaf(3, 3, 1.0, 6.0), 0, labelled2(1.0), small_pair()), empty());
  for (Bin* root : {at_root, below}) {
    Sums s;
    s.of(*root, rp);
    EXPECT_EQ(s.errors[1], 1.0) << "lower first would give 1 + 2^-52";
  }
}

}  // namespace
