// SPDX-License-Identifier: GPL-3.0-or-later
// The learned tree is optimal: on many small random problems its cost equals
// the least cost over all allowed trees, found by a plain top-down recursion
// over cells with its own leaf cost, and the tree itself is a consistent
// tree over the training points that achieves that cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/point_set.h"
#include "engine/rademacher_table.h"
#include "engine/settings.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"
#include "test_support.h"

namespace {

constexpr double kTolerance = 1e-12;

struct Problem : LearningProblem {
  bool exact_weights = false;  // multiples of 1/64: every sum is exact

  std::size_t size() const { return labels.size(); }
  double x(std::size_t point, int32_t d) const { return coords[point * static_cast<std::size_t>(dim) + d]; }
};

std::string describe(const Problem& p) {
  char buffer[64];
  std::string s = "DIM " + std::to_string(p.dim) + ", NB_C " + std::to_string(p.nb_c) + ", MODE " +
                  std::to_string(p.mode) + ", PENALTY " + std::to_string(p.penalty) + ", max_cuts (";
  for (uint16_t c : p.max_cuts) s += std::to_string(c) + " ";
  std::snprintf(buffer, sizeof buffer, "%.17g", p.cst_pen);
  s += "), cst_pen " + std::string(buffer);
  std::snprintf(buffer, sizeof buffer, "%.17g", p.empty_pen);
  s += ", EMPTY_PEN " + std::string(buffer) + ", pen_wt (";
  for (double w : p.pen_wt) {
    std::snprintf(buffer, sizeof buffer, "%.17g ", w);
    s += buffer;
  }
  s += ")\n";
  for (std::size_t i = 0; i < p.size(); ++i) {
    s += "  point " + std::to_string(i) + ": (";
    for (int32_t d = 0; d < p.dim; ++d) {
      std::snprintf(buffer, sizeof buffer, "%.17g ", p.x(i, d));
      s += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.17g", p.weights[i]);
    s += ") class " + std::to_string(p.labels[i]) + " weight " + buffer + "\n";
  }
  return s;
}

// ---- random problems ----

Problem random_problem(std::mt19937_64& rng) {
  const auto pick = [&rng](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p;
  p.dim = pick(1, 3);
  p.max_cuts.assign(static_cast<std::size_t>(p.dim), 0);
  const int32_t total_cuts = pick(0, 6);
  for (int32_t i = 0; i < total_cuts; ++i) ++p.max_cuts[static_cast<std::size_t>(pick(0, p.dim - 1))];

  // Coordinates: random, or from a grid of cut lines, 0 and 1.0.
  const double grid[] = {0.0, 0.125, 0.25, 0.5, 0.75, 1.0};
  p.mode = pick(1, 3);
  p.penalty = pick(1, p.mode == 3 ? 4 : 3);
  // In MODE 3 with PENALTY 3 an empty half costs sqrt(parent volume / N0):
  // only with more than four points can it pay at all.
  const int32_t n = p.mode == 3 && p.penalty == 3 ? pick(5, 12) : pick(1, 12);
  const int32_t grid_share = pick(0, 3);  // in quarters
  for (int32_t i = 0; i < n * p.dim; ++i) {
    p.coords.push_back(pick(0, 3) < grid_share ? grid[pick(0, 5)] : unit(rng));
  }

  const int32_t classes = pick(1, 3);
  for (int32_t i = 0; i < n; ++i) p.labels.push_back(pick(1, classes));
  // A penalty over a class without points is 0/0; keep every class present
  // when a penalty term is charged, by renumbering the classes that occur.
  if (p.penalty >= 2) {
    std::vector<int32_t> present(p.labels);
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (int32_t& c : p.labels) {
      c = 1 + static_cast<int32_t>(std::lower_bound(present.begin(), present.end(), c) - present.begin());
    }
  }
  p.nb_c = *std::max_element(p.labels.begin(), p.labels.end());

  switch (pick(0, 3)) {
    case 0:  // the default weights
      p.weights.assign(static_cast<std::size_t>(n), 1.0 / n);
      break;
    case 1:  // random, some of them zero
      for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(0, 5) == 0 ? 0.0 : unit(rng));
      break;
    default:  // exact, some negative: ties are exact and labels can go to -1
      p.exact_weights = true;
      for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(-16, 64) / 64.0);
      break;
  }
  for (int32_t c = 0; c < p.nb_c; ++c) p.pen_wt.push_back(0.2 * unit(rng));
  p.cst_pen = pick(0, 7) == 0 ? 0.0 : 0.05 * unit(rng);
  p.empty_pen = pick(0, 7) == 0 ? 0.0 : 0.05 * unit(rng);
  return p;
}

// ---- the reference: all allowed trees, top down ----

// A cell: resolution and position per dimension.
struct RefCell {
  std::vector<int32_t> res;
  std::vector<int64_t> pos;
};

// Index of coordinate x at resolution r in a closed cube: the top cell takes 1.0.
int64_t index_at(double x, int32_t r) {
  const double scale = std::ldexp(1.0, r);
  if (x >= 1.0) return static_cast<int64_t>(scale) - 1;
  return static_cast<int64_t>(std::floor(x * scale));
}

class Reference {
 public:
  explicit Reference(const Problem& p) : p_(p), N_(static_cast<std::size_t>(p.nb_c) + 1, 0) {
    N_[0] = static_cast<int32_t>(p.size());
    for (int32_t c : p.labels) ++N_[static_cast<std::size_t>(c)];
  }

  // E|n - 2B|, B binomial(n, 1/2), summed from exact binomial coefficients.
  static double deviation(int32_t n) {
    double sum = 0.0;
    double binomial = 1.0;
    for (int32_t j = 0; j <= n; ++j) {
      sum += std::abs(n - 2 * j) * binomial;
      binomial = binomial * (n - j) / (j + 1);
    }
    return sum / std::ldexp(1.0, n);
  }

  static double volume(const RefCell& cell) {
    int32_t total = 0;
    for (int32_t r : cell.res) total += r;
    return std::ldexp(1.0, -total);
  }

  // An empty half costs the EMPTY_PEN of the level that forms its parent.
  double empty_cost(double parent_volume) const {
    if (p_.mode == 3 && p_.penalty == 3) return std::sqrt(parent_volume / N_[0]) + p_.cst_pen;
    return p_.empty_pen;
  }

  bool is_finest(const RefCell& cell) const {
    for (int32_t d = 0; d < p_.dim; ++d) {
      if (cell.res[static_cast<std::size_t>(d)] != p_.max_cuts[static_cast<std::size_t>(d)]) return false;
    }
    return true;
  }

  std::vector<std::size_t> points_in(const RefCell& cell) const {
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < p_.size(); ++i) {
      bool in = true;
      for (int32_t d = 0; d < p_.dim && in; ++d) {
        const auto k = static_cast<std::size_t>(d);
        in = index_at(p_.x(i, d), cell.res[k]) == cell.pos[k];
      }
      if (in) inside.push_back(i);
    }
    return inside;
  }

  struct Leaf {
    std::vector<int32_t> counts;
    std::vector<double> weights;
    int16_t label;
    bool label_clear;  // no near-tie that summation order could flip
    double cost;
  };

  // The cell as a leaf: finest cells are labelled like update_label (the
  // lowest class of largest weight, always a class), coarser cells like a
  // constructed bin (no label unless the total weight is positive).
  Leaf leaf(const RefCell& cell, const std::vector<std::size_t>& inside) const {
    const auto nc = static_cast<std::size_t>(p_.nb_c);
    Leaf leaf{std::vector<int32_t>(nc + 1, 0), std::vector<double>(nc + 1, 0.0), -1, true, 0.0};
    for (std::size_t i : inside) {
      const auto c = static_cast<std::size_t>(p_.labels[i]);
      ++leaf.counts[0];
      ++leaf.counts[c];
      leaf.weights[c] += p_.weights[i];
      if (is_finest(cell)) leaf.weights[0] += p_.weights[i];
    }
    if (!is_finest(cell)) {
      for (std::size_t c = 1; c <= nc; ++c) leaf.weights[0] += leaf.weights[c];
    }
    const std::vector<double>& w = leaf.weights;
    const double vol = volume(cell);
    const double margin = p_.exact_weights ? 0.0 : 1e-12;

    if (p_.mode == 3) {
      leaf.label = vol > w[1] ? 2 : 1;
      leaf.label_clear = std::abs(vol - w[1]) > margin || p_.exact_weights;
    } else {
      double best = is_finest(cell) ? w[1] : 0.0;
      int16_t best_class = 1;
      for (std::size_t c = 1; c <= nc; ++c) {
        if (w[c] > best) {
          best = w[c];
          best_class = static_cast<int16_t>(c);
        }
      }
      for (std::size_t c = 1; c <= nc; ++c) {
        if (static_cast<int16_t>(c) != best_class && std::abs(w[c] - best) <= margin) leaf.label_clear = false;
      }
      leaf.label = best_class;
      if (!is_finest(cell)) {
        if (!(w[0] > 0.0)) leaf.label = -1;
        if (std::abs(w[0]) <= margin && !p_.exact_weights) leaf.label_clear = false;
      }
    }

    double loss;
    if (p_.mode == 3) {
      loss = leaf.label == 1 ? vol - w[1] : 0.0;
    } else {
      loss = leaf.label == -1 ? w[0] : w[0] - w[static_cast<std::size_t>(leaf.label)];
    }
    // Per point counted: sqrt(k)/N (kind 2), E|k - 2B|/N (kind 3), and in
    // MODE 3 sqrt(k/N^2 + volume/N) (kind 4); times the class's weight.
    const auto term = [&](std::size_t c) {
      const double k = leaf.counts[c];
      const double n = N_[c];
      switch (p_.penalty) {
        case 2:
          return std::sqrt(k) / n;
        case 3:
          return deviation(leaf.counts[c]) / n;
        case 4:
          return p_.mode == 3 ? std::sqrt(k / (n * n) + vol / n) : 0.0;
        default:
          return 0.0;
      }
    };
    double penalty = 0.0;
    if (p_.mode == 1) {
      penalty = p_.penalty == 4 ? 0.0 : p_.pen_wt[0] * term(0);
    } else if (p_.mode == 2) {
      if (p_.penalty != 4) {
        for (std::size_t c = 1; c <= nc; ++c) penalty += p_.pen_wt[c - 1] * term(c);
      }
    } else {
      penalty = p_.pen_wt[0] * term(1);
    }
    if (p_.penalty == 1) penalty = 0.0;
    leaf.cost = p_.cst_pen + loss + penalty;
    return leaf;
  }

  // The least cost of a non-empty cell over every tree the cut limits allow.
  double best(const RefCell& cell, const std::vector<std::size_t>& inside) const {
    double cost = leaf(cell, inside).cost;
    for (int32_t d = 0; d < p_.dim; ++d) {
      const auto k = static_cast<std::size_t>(d);
      if (cell.res[k] >= p_.max_cuts[k]) continue;
      double cut = 0.0;
      for (int64_t half = 0; half < 2; ++half) {
        RefCell h = cell;
        ++h.res[k];
        h.pos[k] = 2 * cell.pos[k] + half;
        const std::vector<std::size_t> in_half = points_in(h);
        cut += in_half.empty() ? empty_cost(volume(cell)) : best(h, in_half);
      }
      cost = std::min(cost, cut);
    }
    return cost;
  }

  RefCell cube() const {
    return RefCell{std::vector<int32_t>(static_cast<std::size_t>(p_.dim), 0),
                   std::vector<int64_t>(static_cast<std::size_t>(p_.dim), 0)};
  }

 private:
  const Problem& p_;
  std::vector<int32_t> N_;
};

// ---- the learned tree, checked node by node ----

bool close(double a, double b) { return std::abs(a - b) <= kTolerance * std::max(1.0, std::abs(b)); }

struct Walk {
  int32_t leaves = 0;
  int32_t depth = 0;
  double leaf_costs = 0.0;  // the reference's costs of the tree's leaves
};

// Checks the subtree of bin over cell against the points and the reference.
Walk check_subtree(const Bin& bin, const RefCell& cell, double parent_volume, const Reference& ref,
                   const Problem& p, const ClassSlots& slots, const std::string& where) {
  SCOPED_TRACE("node " + where);
  // Bins keep slots for the classes with training points; the others hold 0.
  const auto count = [&](int32_t c) { return c == 0 ? bin.counts()[0] : slots.of_class(bin.counts(), c); };
  const auto weight = [&](int32_t c) { return c == 0 ? bin.weights()[0] : slots.of_class(bin.weights(), c); };
  const std::vector<std::size_t> inside = ref.points_in(cell);
  Walk walk;
  if (inside.empty()) {
    // Only an empty half holds no points: a leaf made with its parent.
    EXPECT_EQ(bin.cut_dir, -1);
    EXPECT_EQ(bin.nb_leaves, 1);
    for (int32_t c = 0; c <= p.nb_c; ++c) {
      EXPECT_EQ(count(c), 0);
      EXPECT_EQ(weight(c), 0.0);
    }
    EXPECT_EQ(bin.volume, parent_volume);
    const double cost = ref.empty_cost(parent_volume);
    EXPECT_TRUE(close(bin.ctr, cost)) << bin.ctr << " vs " << cost;
    walk.leaves = 1;
    walk.leaf_costs = cost;
    return walk;
  }

  const Reference::Leaf leaf = ref.leaf(cell, inside);
  for (int32_t c = 0; c <= p.nb_c; ++c) {
    EXPECT_EQ(count(c), leaf.counts[static_cast<std::size_t>(c)]) << "counts[" << c << "]";
    EXPECT_TRUE(close(weight(c), leaf.weights[static_cast<std::size_t>(c)])) << "weights[" << c << "]";
  }
  EXPECT_EQ(bin.volume, Reference::volume(cell));
  if (leaf.label_clear) {
    EXPECT_EQ(bin.label, leaf.label);
  }

  if (bin.cut_dir < 0) {
    EXPECT_EQ(bin.nb_leaves, 1);
    EXPECT_TRUE(close(bin.ctr, leaf.cost)) << bin.ctr << " vs " << leaf.cost;
    walk.leaves = 1;
    walk.leaf_costs = leaf.cost;
    return walk;
  }

  const auto d = static_cast<std::size_t>(bin.cut_dir);
  if (!(bin.cut_dir < p.dim && cell.res[d] < p.max_cuts[d]) || bin.upper == nullptr || bin.lower == nullptr) {
    ADD_FAILURE() << "cut along " << bin.cut_dir << " not allowed here, or a half missing";
    return walk;
  }
  RefCell lower = cell;
  ++lower.res[d];
  lower.pos[d] = 2 * cell.pos[d];
  RefCell upper = lower;
  ++upper.pos[d];
  const double volume = Reference::volume(cell);
  const Walk a = check_subtree(*bin.lower, lower, volume, ref, p, slots, where + "L" + std::to_string(d));
  const Walk b = check_subtree(*bin.upper, upper, volume, ref, p, slots, where + "U" + std::to_string(d));
  EXPECT_EQ(bin.nb_leaves, bin.lower->nb_leaves + bin.upper->nb_leaves);
  EXPECT_EQ(bin.ctr, bin.lower->ctr + bin.upper->ctr) << "a cut costs exactly its halves";
  walk.leaves = a.leaves + b.leaves;
  walk.depth = 1 + std::max(a.depth, b.depth);
  walk.leaf_costs = a.leaf_costs + b.leaf_costs;
  return walk;
}

class Optimality : public ::testing::Test {
 protected:

  // Learns p along path and checks the tree; true when everything held.
  static bool learns_the_optimum(const Problem& p, LearningPath path) {
    const Settings settings = p.settings();
    BinPool pool(settings);
    Bin* root = build_optimal_tree(settings, p.points(), p.max_cuts, p.weights, pool, Hooks(), path);
    const Reference ref(p);
    const RefCell cube = ref.cube();
    const double optimum = ref.best(cube, ref.points_in(cube));
    const Walk walk = check_subtree(*root, cube, 1.0, ref, p, settings.slots, "root ");
    EXPECT_TRUE(close(root->ctr, optimum)) << "learned " << root->ctr << ", optimum " << optimum;
    EXPECT_TRUE(close(root->ctr, walk.leaf_costs)) << "learned " << root->ctr << ", leaves " << walk.leaf_costs;
    EXPECT_EQ(root->nb_leaves, walk.leaves);
    EXPECT_EQ(depth(copied(*root, settings.slots)), walk.depth);
    pool.release(root);
    return !::testing::Test::HasFailure();
  }
};

// The reference's pieces on values worked by hand, so that a fault in the
// reference cannot hide one in learning.
TEST_F(Optimality, ReferenceLeafCostOnHandValues) {
  EXPECT_EQ(Reference::deviation(0), 0.0);
  EXPECT_EQ(Reference::deviation(1), 1.0);
  EXPECT_EQ(Reference::deviation(4), 1.5);
  EXPECT_EQ(Reference::deviation(8), 2.1875);
  EXPECT_EQ(index_at(1.0, 3), 7);
  EXPECT_EQ(index_at(0.5, 1), 1);

  Problem p;
  p.coords = {0.1, 0.2, 0.3};
  p.labels = {1, 2, 2};
  p.nb_c = 2;
  p.weights = {0.5, 0.125, 0.125};
  p.max_cuts = {2};
  p.cst_pen = 0.0625;
  p.pen_wt = {0.5, 0.25};
  const Reference ref(p);
  const RefCell coarse{{1}, {0}};  // all three points, volume 1/2
  const RefCell finest{{2}, {0}};  // the first two points, volume 1/4
  struct Case {
    int32_t mode, penalty;
    const RefCell& cell;
    double cost;
  };
  const Case cases[] = {
      {1, 1, coarse, 0.0625 + 0.25},                                   // label 1, class 2 misclassified
      {1, 2, coarse, 0.0625 + 0.25 + 0.5 * std::sqrt(3.0) / 3},        // sqrt(3)/3 of all points
      {1, 3, coarse, 0.0625 + 0.25 + 0.5 * 1.5 / 3},                   // E|3 - 2B| = 1.5
      {2, 2, coarse, 0.0625 + 0.25 + 0.5 * 1.0 / 1 + 0.25 * std::sqrt(2.0) / 2},
      {3, 1, coarse, 0.0625 + 0.0},                                    // 0.5 > 0.5 fails: label 1, no loss
      {3, 4, coarse, 0.0625 + 0.5 * std::sqrt(1.0 + 0.5)},             // k1 = N1 = 1
      {3, 1, finest, 0.0625 + 0.25 - 0.5},                             // label 1, volume below the weight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MODE " + std::to_string(c.mode) + " PENALTY " + std::to_string(c.penalty));
    p.mode = c.mode;
    p.penalty = c.penalty;
    EXPECT_NEAR(ref.leaf(c.cell, ref.points_in(c.cell)).cost, c.cost, 1e-15);
  }
}

// The first failing problem is reported in full and the run stops there, so
// that one fault does not bury the output under thousands of problems.
TEST_F(Optimality, LearnedTreeCostsTheLeastOverAllAllowedTrees) {
  std::mt19937_64 rng(7004);
  const LearningPath paths[] = {LearningPath::packed, LearningPath::plain};
  for (int trial = 0; trial < 6000; ++trial) {
    const Problem p = random_problem(rng);
    for (LearningPath path : paths) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (path == LearningPath::packed ? " packed" : " plain"));
      if (!learns_the_optimum(p, path)) {
        ADD_FAILURE() << "failing problem:\n" << describe(p);
        return;
      }
    }
  }
}

}  // namespace
