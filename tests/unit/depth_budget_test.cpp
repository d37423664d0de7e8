// SPDX-License-Identifier: GPL-3.0-or-later
// Learning under a depth budget is exact: on many small random problems the
// tree costs the least over every tree the budget allows, found by a plain
// top-down recursion over cells with its own leaf cost, and it is a
// consistent tree over the training points that keeps the tie rule. A
// budget that binds nothing gives learn()'s tree bit for bit, every thread
// count gives the same tree, and an oversized budget is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/learn/depth_budget.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/worker_team.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "engine/tree/tree.h"
#include "test_support.h"

namespace {

constexpr double kTolerance = 1e-12;

struct Problem : LearningProblem {
  int32_t max_depth = 0;
  bool exact_weights = false;  // multiples of 1/64: every sum is exact
  bool equal_view = false;     // weights given as PointWeights::equal, not as an array

  std::size_t size() const { return labels.size(); }
  double x(std::size_t point, int32_t d) const { return coords[point * static_cast<std::size_t>(dim) + d]; }
  // Every cost is exact too: no penalty term, dyadic constants.
  bool exact_costs() const { return exact_weights && penalty == 1; }
  PointWeights point_weights() const { return equal_view ? PointWeights::equal(size()) : PointWeights(weights); }
};

std::string text_of(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string describe(const Problem& p) {
  std::string s = "DIM " + std::to_string(p.dim) + ", NB_C " + std::to_string(p.nb_c) + ", MODE " +
                  std::to_string(p.mode) + ", PENALTY " + std::to_string(p.penalty) + ", max_depth " +
                  std::to_string(p.max_depth) + ", max_cuts (";
  for (uint16_t c : p.max_cuts) s += std::to_string(c) + " ";
  s += "), cst_pen " + text_of(p.cst_pen) + ", EMPTY_PEN " + text_of(p.empty_pen) + ", pen_wt (";
  for (double w : p.pen_wt) s += text_of(w) + " ";
  s += std::string(")") + (p.equal_view ? ", equal weights view" : "") + "\n";
  for (std::size_t i = 0; i < p.size(); ++i) {
    s += "  point " + std::to_string(i) + ": (";
    for (int32_t d = 0; d < p.dim; ++d) s += text_of(p.x(i, d)) + " ";
    s += ") class " + std::to_string(p.labels[i]) + " weight " + text_of(p.weights[i]) + "\n";
  }
  return s;
}

Tree learned(const Problem& p, const LearningOptions& options = {}) {
  return learn_within_depth(p.settings(), p.points(), p.max_cuts, p.max_depth, p.point_weights(), Hooks(), options);
}

// ---- random problems ----

std::vector<uint16_t> random_cuts(std::mt19937_64& rng, int32_t dim, int32_t most) {
  std::vector<uint16_t> cuts(static_cast<std::size_t>(dim));
  for (uint16_t& c : cuts) c = static_cast<uint16_t>(std::uniform_int_distribution<int32_t>(0, most)(rng));
  return cuts;
}

// n points over dim features: random coordinates or a grid of cut lines
// with 0 and 1.0, some of them duplicates of earlier ones.
Problem random_problem(std::mt19937_64& rng, int32_t dim, int32_t n) {
  const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p;
  p.dim = dim;
  p.mode = pick(1, 3);
  p.penalty = pick(1, p.mode == 3 ? 4 : 3);
  const double grid[] = {0.0, 0.125, 0.25, 0.5, 0.75, 1.0};
  const int32_t grid_share = pick(0, 3);  // in quarters
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0 && pick(0, 4) == 0) {
      const auto from = static_cast<std::size_t>(pick(0, i - 1) * dim);
      for (int32_t d = 0; d < dim; ++d) p.coords.push_back(p.coords[from + static_cast<std::size_t>(d)]);
      continue;
    }
    for (int32_t d = 0; d < dim; ++d) p.coords.push_back(pick(0, 3) < grid_share ? grid[pick(0, 5)] : unit(rng));
  }

  const int32_t classes = pick(1, 3);
  for (int32_t i = 0; i < n; ++i) p.labels.push_back(pick(1, classes));
  // A penalty over a class without points is 0/0 (the tie fixtures take
  // that on); keep every class present by renumbering those that occur.
  if (p.penalty >= 2) {
    std::vector<int32_t> present(p.labels);
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (int32_t& c : p.labels) {
      c = 1 + static_cast<int32_t>(std::lower_bound(present.begin(), present.end(), c) - present.begin());
    }
  }
  p.nb_c = *std::max_element(p.labels.begin(), p.labels.end());

  switch (pick(0, 4)) {
    case 0:
      p.equal_view = true;
      p.weights.assign(static_cast<std::size_t>(n), 1.0 / n);
      break;
    case 1:
      p.weights.assign(static_cast<std::size_t>(n), 1.0 / n);
      break;
    case 2:  // random, some of them zero
      for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(0, 5) == 0 ? 0.0 : unit(rng));
      break;
    default:  // exact, some negative: ties are exact and labels can go to -1
      p.exact_weights = true;
      for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(-16, 64) / 64.0);
      break;
  }
  for (int32_t c = 0; c < p.nb_c; ++c) p.pen_wt.push_back(0.2 * unit(rng));
  if (p.exact_costs()) {  // zero included: many cuts then cost what the leaf does
    p.cst_pen = pick(0, 4) / 64.0;
    p.empty_pen = pick(0, 4) / 64.0;
  } else {
    p.cst_pen = pick(0, 7) == 0 ? 0.0 : 0.05 * unit(rng);
    p.empty_pen = pick(0, 7) == 0 ? 0.0 : 0.05 * unit(rng);
  }
  return p;
}

// A problem for the brute force: a budget that binds, at most 3 cuts deep.
Problem small_problem(std::mt19937_64& rng) {
  const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const int32_t dim = pick(2, 4);
  std::vector<uint16_t> cuts;
  do cuts = random_cuts(rng, dim, 3);
  while (total_cuts(cuts) == 0);
  // In MODE 3 with PENALTY 3 an empty half costs sqrt(parent volume / N0):
  // a few more points give it a chance to pay. Now and then many points.
  const int32_t n = pick(0, 9) == 0 ? pick(20, 60) : pick(1, 14);
  Problem p = random_problem(rng, dim, n);
  if (p.mode == 3 && p.penalty == 3 && n < 5) p = random_problem(rng, dim, n + 5);
  p.max_cuts = cuts;
  p.max_depth = pick(0, std::min(3, total_cuts(cuts) - 1));
  return p;
}

// ---- the reference: every tree the budget allows, top down ----

struct RefCell {
  std::vector<int32_t> res;
  std::vector<int64_t> pos;
  int32_t depth() const {
    int32_t total = 0;
    for (int32_t r : res) total += r;
    return total;
  }
  double volume() const { return std::ldexp(1.0, -depth()); }
  RefCell half(int32_t d, int32_t odd) const {
    RefCell h = *this;
    const auto k = static_cast<std::size_t>(d);
    ++h.res[k];
    h.pos[k] = 2 * pos[k] + odd;
    return h;
  }
};

// Index of coordinate x at resolution r in a closed cube: the top cell takes 1.0.
int64_t index_at(double x, int32_t r) {
  const double scale = std::ldexp(1.0, r);
  if (x >= 1.0) return static_cast<int64_t>(scale) - 1;
  return static_cast<int64_t>(std::floor(x * scale));
}

// E|n - 2B|, B binomial(n, 1/2), from exact binomial coefficients.
double deviation(int32_t n) {
  double sum = 0.0;
  double binomial = 1.0;
  for (int32_t j = 0; j <= n; ++j) {
    sum += std::abs(n - 2 * j) * binomial;
    binomial = binomial * (n - j) / (j + 1);
  }
  return sum / std::ldexp(1.0, n);
}

bool close(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::abs(a - b) <= kTolerance * std::max(1.0, std::abs(b));
}

class Reference {
 public:
  explicit Reference(const Problem& p) : p_(p), N_(static_cast<std::size_t>(p.nb_c) + 1, 0) {
    N_[0] = static_cast<int32_t>(p.size());
    for (int32_t c : p.labels) ++N_[static_cast<std::size_t>(c)];
  }

  RefCell cube() const {
    return RefCell{std::vector<int32_t>(static_cast<std::size_t>(p_.dim), 0),
                   std::vector<int64_t>(static_cast<std::size_t>(p_.dim), 0)};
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

  // An empty half costs the EMPTY_PEN of the level that forms its parent.
  double empty_cost(double parent_volume) const {
    if (p_.mode == 3 && p_.penalty == 3) return std::sqrt(parent_volume / N_[0]) + p_.cst_pen;
    return p_.empty_pen;
  }

  bool may_cut(const RefCell& cell, int32_t d) const {
    return cell.depth() < p_.max_depth && cell.res[static_cast<std::size_t>(d)] < p_.max_cuts[static_cast<std::size_t>(d)];
  }

  struct Leaf {
    std::vector<int32_t> counts;  // by class, [0] all
    std::vector<double> weights;
    int16_t label;
    double cost;
  };

  // The cell as a leaf, labelled as a new parent is. (A cell at max_cuts
  // in every dimension, labelled otherwise, lies past a budget that binds.)
  // Each class's weight is summed in point order, slot 0 is the sum of the
  // classes with training points in increasing order; the label is the
  // first heaviest class, none without positive weight, and in MODE 3
  // follows from the volume alone.
  Leaf leaf(const RefCell& cell, const std::vector<std::size_t>& inside) const {
    const auto nc = static_cast<std::size_t>(p_.nb_c);
    Leaf leaf{std::vector<int32_t>(nc + 1, 0), std::vector<double>(nc + 1, 0.0), -1, 0.0};
    for (std::size_t i : inside) {
      const auto c = static_cast<std::size_t>(p_.labels[i]);
      ++leaf.counts[0];
      ++leaf.counts[c];
      leaf.weights[c] += p_.weights[i];
    }
    for (std::size_t c = 1; c <= nc; ++c) {
      if (N_[c] > 0) leaf.weights[0] += leaf.weights[c];
    }
    const std::vector<double>& w = leaf.weights;
    const double vol = cell.volume();
    if (p_.mode == 3) {
      leaf.label = vol > w[1] ? 2 : 1;
    } else if (w[0] > 0.0) {
      leaf.label = 1;
      for (std::size_t c = 2; c <= nc; ++c) {
        if (w[c] > w[static_cast<std::size_t>(leaf.label)]) leaf.label = static_cast<int16_t>(c);
      }
    }

    double loss;
    if (p_.mode == 3) {
      loss = leaf.label == 1 ? vol - w[1] : 0.0;
    } else {
      loss = leaf.label == -1 ? w[0] : w[0] - w[static_cast<std::size_t>(leaf.label)];
    }
    // Per term, of the points of class c (0: all) in the cell: sqrt(k)/N
    // (kind 2), E|k - 2B|/N (kind 3), and in MODE 3 sqrt(k/N^2 + volume/N)
    // (kind 4); times the class's weight. No training point of c: 0/0.
    const auto term = [&](std::size_t c) {
      const double k = leaf.counts[c];
      const double n = N_[c];
      switch (p_.penalty) {
        case 2:
          return std::sqrt(k) / n;
        case 3:
          return deviation(leaf.counts[c]) / n;
        case 4:
          return std::sqrt(k / (n * n) + vol / n);
        default:
          return 0.0;
      }
    };
    double penalty = 0.0;
    if (p_.mode == 1) {
      penalty = p_.pen_wt[0] * term(0);
    } else if (p_.mode == 2) {
      for (std::size_t c = 1; c <= nc; ++c) penalty += p_.pen_wt[c - 1] * term(c);
    } else {
      penalty = p_.pen_wt[0] * term(1);
    }
    if (p_.penalty == 1) penalty = 0.0;
    leaf.cost = p_.cst_pen + loss + penalty;
    return leaf;
  }

  // The least cost of a non-empty cell over every tree the budget leaves
  // it, and the choice the tie rule makes: a cut only when strictly cheaper
  // than the leaf, the lowest dimension among equal cuts, NaN never.
  struct Choice {
    double cost;
    int32_t cut_dir;  // -1: the leaf
  };
  Choice best(const RefCell& cell, const std::vector<std::size_t>& inside) const {
    Choice choice{leaf(cell, inside).cost, -1};
    double best_cut = 0.0;
    int32_t best_dir = -1;
    for (int32_t d = 0; d < p_.dim; ++d) {
      if (!may_cut(cell, d)) continue;
      double cost = 0.0;
      for (int32_t odd = 0; odd < 2; ++odd) {
        const RefCell h = cell.half(d, odd);
        const std::vector<std::size_t> in_half = points_in(h);
        cost += in_half.empty() ? empty_cost(cell.volume()) : best(h, in_half).cost;
      }
      if (!std::isnan(cost) && (best_dir < 0 || cost < best_cut)) {
        best_cut = cost;
        best_dir = d;
      }
    }
    if (best_dir >= 0 && best_cut < choice.cost) choice = Choice{best_cut, best_dir};
    return choice;
  }

 private:
  const Problem& p_;
  std::vector<int32_t> N_;
};

// ---- the learned tree, checked node by node ----

class TreeCheck {
 public:
  TreeCheck(const Problem& p, const Tree& tree)
      : p_(p), settings_(p.settings()), tree_(tree), ref_(p), node_cells_(tree.nodes.size()) {}

  // Everything below; true when it all held.
  bool run() {
    const RefCell cube = ref_.cube();
    const std::vector<std::size_t> all = ref_.points_in(cube);
    EXPECT_EQ(tree_.counts.size(), tree_.nodes.size() * tree_.slots());
    EXPECT_EQ(tree_.weights.size(), tree_.nodes.size() * tree_.slots());
    if (tree_.nodes.empty() || tree_.counts.size() != tree_.nodes.size() * tree_.slots() ||
        tree_.weights.size() != tree_.counts.size()) {
      ADD_FAILURE() << "no tree, or arrays of the wrong size";
      return false;
    }
    double leaf_costs = 0.0;
    int32_t leaves = 0;
    const int32_t end = walk(0, cube, 1.0, "root ", leaf_costs, leaves);
    EXPECT_EQ(end, static_cast<int32_t>(tree_.nodes.size())) << "nodes outside the pre-order walk";
    const double optimum = ref_.best(cube, all).cost;
    const double root = tree_.root().ctr;
    if (p_.exact_costs()) {
      EXPECT_EQ(root, optimum) << "learned " << text_of(root) << ", optimum " << text_of(optimum);
    } else {
      EXPECT_TRUE(close(root, optimum)) << "learned " << text_of(root) << ", optimum " << text_of(optimum);
    }
    EXPECT_TRUE(close(root, leaf_costs)) << "learned " << root << ", its leaves " << leaf_costs;
    EXPECT_EQ(tree_.root().nb_leaves, leaves);
    EXPECT_LE(depth(tree_), p_.max_depth);

    // classify takes every training point to the leaf whose cell holds it.
    std::vector<uint16_t> scratch(static_cast<std::size_t>(p_.dim));
    for (std::size_t i = 0; i < p_.size() && end == static_cast<int32_t>(tree_.nodes.size()); ++i) {
      const int32_t leaf = classify(tree_, &p_.coords[i * static_cast<std::size_t>(p_.dim)], scratch).leaf;
      const bool inside = leaf >= 0 && leaf < end && tree_.nodes[static_cast<std::size_t>(leaf)].cut_dir < 0 &&
                          ref_.points_in(node_cells_[static_cast<std::size_t>(leaf)]).size() > 0 &&
                          holds(node_cells_[static_cast<std::size_t>(leaf)], i);
      EXPECT_TRUE(inside) << "point " << i << " classified into node " << leaf;
    }
    return !::testing::Test::HasFailure();
  }

 private:
  bool holds(const RefCell& cell, std::size_t point) const {
    const std::vector<std::size_t> inside = ref_.points_in(cell);
    return std::find(inside.begin(), inside.end(), point) != inside.end();
  }

  void expect_cost(double learned, double expected, const char* what) const {
    if (p_.exact_costs()) {
      EXPECT_EQ(learned, expected) << what << " " << text_of(learned) << " vs " << text_of(expected);
    } else {
      EXPECT_TRUE(close(learned, expected)) << what << " " << text_of(learned) << " vs " << text_of(expected);
    }
  }

  // Checks the subtree at node (laid out in pre-order from there) over
  // cell; returns the node after it.
  int32_t walk(int32_t node, const RefCell& cell, double parent_volume, const std::string& where, double& leaf_costs,
               int32_t& leaves) {
    SCOPED_TRACE("node " + std::to_string(node) + " " + where);
    if (node < 0 || node >= static_cast<int32_t>(tree_.nodes.size())) {
      ADD_FAILURE() << "node out of the tree";
      return std::numeric_limits<int32_t>::min() / 2;
    }
    const auto at = static_cast<std::size_t>(node);
    node_cells_[at] = cell;
    const TreeNode& n = tree_.nodes[at];
    const int32_t* counts = tree_.counts_of(at);
    const double* weights = tree_.weights_of(at);
    const std::vector<std::size_t> inside = ref_.points_in(cell);

    if (inside.empty()) {  // an empty half: a leaf made with its parent
      EXPECT_EQ(n.cut_dir, -1);
      EXPECT_EQ(n.nb_leaves, 1);
      // Labelled as a new leaf of no weight is: by its volume in MODE 3.
      EXPECT_EQ(n.label, p_.mode == 3 ? 2 : -1);
      EXPECT_EQ(n.volume, parent_volume);
      for (std::size_t s = 0; s < tree_.slots(); ++s) {
        EXPECT_EQ(counts[s], 0);
        EXPECT_EQ(weights[s], 0.0);
      }
      const double cost = ref_.empty_cost(parent_volume);
      if (p_.mode == 3 && p_.penalty == 3) {
        EXPECT_TRUE(close(n.ctr, cost)) << n.ctr << " vs " << cost;
      } else {
        EXPECT_EQ(n.ctr, cost);
      }
      ++leaves;
      leaf_costs += cost;
      return node + 1;
    }

    const Reference::Leaf leaf = ref_.leaf(cell, inside);
    EXPECT_EQ(tree_.class_of[0], 0);
    for (std::size_t s = 0; s < tree_.slots(); ++s) {
      const auto c = static_cast<std::size_t>(tree_.class_of[s]);
      EXPECT_EQ(counts[s], leaf.counts[c]) << "counts of class " << c;
      EXPECT_EQ(weights[s], leaf.weights[c]) << "weights of class " << c;
    }
    EXPECT_EQ(n.volume, cell.volume());
    EXPECT_EQ(n.label, leaf.label);
    // With exact costs the tie rule fixes the tree: check each choice.
    if (p_.exact_costs()) {
      EXPECT_EQ(n.cut_dir, ref_.best(cell, inside).cut_dir) << "the tie rule";
    }

    if (n.cut_dir < 0) {
      EXPECT_EQ(n.nb_leaves, 1);
      EXPECT_EQ(n.lower, -1);
      EXPECT_EQ(n.upper, -1);
      expect_cost(n.ctr, leaf.cost, "leaf cost");
      // To the last bit, the cost of what the leaf holds: the one summed
      // into its ancestors and the statistics.
      const double own = leaf_cost(settings_, counts, weights, n.label, n.volume);
      EXPECT_TRUE(std::memcmp(&n.ctr, &own, sizeof own) == 0) << text_of(n.ctr) << " vs its own " << text_of(own);
      ++leaves;
      leaf_costs += leaf.cost;
      return node + 1;
    }
    if (n.cut_dir >= p_.dim || !ref_.may_cut(cell, n.cut_dir)) {
      ADD_FAILURE() << "a cut along " << n.cut_dir << " past the budget or max_cuts";
      return std::numeric_limits<int32_t>::min() / 2;
    }
    EXPECT_EQ(n.lower, node + 1) << "pre-order: the lower half next";
    const std::string along = std::to_string(n.cut_dir);
    const int32_t upper = walk(node + 1, cell.half(n.cut_dir, 0), cell.volume(), where + "L" + along, leaf_costs, leaves);
    EXPECT_EQ(n.upper, upper) << "pre-order: the upper half after the lower subtree";
    const int32_t end = walk(upper, cell.half(n.cut_dir, 1), cell.volume(), where + "U" + along, leaf_costs, leaves);
    if (upper >= 0 && upper < end) {
      const TreeNode& a = tree_.nodes[at + 1];
      const TreeNode& b = tree_.nodes[static_cast<std::size_t>(upper)];
      EXPECT_EQ(n.nb_leaves, a.nb_leaves + b.nb_leaves);
      EXPECT_EQ(n.ctr, a.ctr + b.ctr) << "a cut costs exactly its halves";
    }
    return end;
  }

  const Problem& p_;
  const Settings settings_;
  const Tree& tree_;
  const Reference ref_;
  std::vector<RefCell> node_cells_;
};

bool learns_the_optimum(const Problem& p) {
  const Tree tree = learned(p);
  return TreeCheck(p, tree).run();
}

// ---- bit for bit ----

// The first difference between two trees, "" when there is none.
std::string difference(const Tree& a, const Tree& b) {
  if (a.nodes.size() != b.nodes.size()) {
    return "nodes: " + std::to_string(a.nodes.size()) + " vs " + std::to_string(b.nodes.size());
  }
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const TreeNode& x = a.nodes[i];
    const TreeNode& y = b.nodes[i];
    if (std::memcmp(&x.ctr, &y.ctr, sizeof x.ctr) != 0) return "node " + std::to_string(i) + ": ctr";
    if (std::memcmp(&x.volume, &y.volume, sizeof x.volume) != 0) return "node " + std::to_string(i) + ": volume";
    if (x.lower != y.lower || x.upper != y.upper || x.cut_dir != y.cut_dir || x.nb_leaves != y.nb_leaves ||
        x.label != y.label) {
      return "node " + std::to_string(i) + ": structure or label";
    }
  }
  if (a.class_of != b.class_of) return "class slots";
  if (!same_bytes(a.counts, b.counts)) return "counts";
  if (!same_bytes(a.weights, b.weights)) return "weights";
  return "";
}

// ---- the tests ----

// The reference's leaf cost on values worked by hand, so that a fault in
// the reference cannot hide one in learning.
TEST(DepthBudget, ReferenceLeafCostOnHandValues) {
  EXPECT_EQ(deviation(0), 0.0);
  EXPECT_EQ(deviation(1), 1.0);
  EXPECT_EQ(deviation(4), 1.5);
  EXPECT_EQ(index_at(1.0, 3), 7);
  EXPECT_EQ(index_at(0.5, 1), 1);

  Problem p;
  p.dim = 2;
  p.coords = {0.1, 0.2, 0.3, 0.3, 0.6, 0.9, 0.9, 0.6};
  p.labels = {1, 2, 2, 1};
  p.nb_c = 2;
  p.weights = {0.5, 0.125, 0.125, -0.25};
  p.max_cuts = {2, 2};
  p.cst_pen = 0.0625;
  p.pen_wt = {0.5, 0.25};
  const Reference ref(p);
  const RefCell two{{0, 1}, {0, 0}};    // x1 < 1/2: the first two points, volume 1/2
  const RefCell one{{2, 0}, {2, 0}};    // 1/2 <= x0 < 3/4: the third point, volume 1/4
  const RefCell light{{2, 1}, {3, 1}};  // the fourth point, of negative weight
  struct Case {
    int32_t mode, penalty;
    const RefCell& cell;
    int16_t label;
    double cost;
  };
  const Case cases[] = {
      {1, 1, two, 1, 0.0625 + 0.125},                              // class 2 misclassified
      {1, 2, two, 1, 0.0625 + 0.125 + 0.5 * std::sqrt(2.0) / 4},   // sqrt(2)/4 of all points
      {1, 3, two, 1, 0.0625 + 0.125 + 0.5 * 1.0 / 4},              // E|2 - 2B| = 1
      {2, 2, two, 1, 0.0625 + 0.125 + 0.5 * 1.0 / 2 + 0.25 * 1.0 / 2},
      {3, 1, two, 1, 0.0625 + 0.0},                                // 0.5 > 0.5 fails: label 1, no loss
      {3, 4, two, 1, 0.0625 + 0.5 * std::sqrt(1.0 / 4 + 0.5 / 2)}, // k1 = 1 of N1 = 2
      {3, 1, one, 2, 0.0625},                                      // no class 1 weight: label 2
      {2, 1, one, 2, 0.0625},
      {1, 1, light, -1, 0.0625 - 0.25},                            // no positive weight: no label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MODE " + std::to_string(c.mode) + " PENALTY " + std::to_string(c.penalty));
    p.mode = c.mode;
    p.penalty = c.penalty;
    const Reference::Leaf leaf = ref.leaf(c.cell, ref.points_in(c.cell));
    EXPECT_EQ(leaf.label, c.label);
    EXPECT_NEAR(leaf.cost, c.cost, 1e-15);
  }
}

// The first failing problem is reported in full and the run stops there.
TEST(DepthBudget, LearnedTreeCostsTheLeastOverAllTreesTheBudgetAllows) {
  std::mt19937_64 rng(2701);
  for (int trial = 0; trial < 20000; ++trial) {
    const Problem p = small_problem(rng);
    SCOPED_TRACE("trial " + std::to_string(trial));
    if (!learns_the_optimum(p)) {
      ADD_FAILURE() << "failing problem:\n" << describe(p);
      return;
    }
  }
}

// Hand-made problems whose tree is known: the tie rule, NaN costs, the
// budget of 0 and points on the cube's upper faces.
TEST(DepthBudget, TiesNaNAndTheUpperFacesOnHandMadeProblems) {
  struct Fixture {
    const char* name;
    int32_t dim, mode, penalty, nb_c, max_depth;
    std::vector<uint16_t> max_cuts;
    std::vector<double> coords;
    std::vector<int32_t> labels;
    std::vector<double> weights;
    double cst_pen, empty_pen;
    const char* shape;  // cut_dir of each node in pre-order, '-' for a leaf
  };
  const Fixture fixtures[] = {
      // Either cut separates the classes at no cost.
      {"equal cuts: the lower dimension", 2, 1, 1, 2, 1, {1, 1},
       {0.25, 0.25, 0.75, 0.75}, {1, 2}, {0.5, 0.5}, 0.0, 0.0, "0--"},
      {"equal cuts: the lower of the two that pay", 3, 1, 1, 2, 2, {1, 2, 2},
       {0.25, 0.25, 0.25, 0.25, 0.75, 0.75}, {1, 2}, {0.5, 0.5}, 0.0, 0.125, "1--"},
      // MODE 3: class 1 outweighs its cell's volume on one side only.
      {"equal cuts in MODE 3", 2, 3, 1, 2, 1, {2, 2},
       {0.25, 0.25, 0.75, 0.75}, {1, 2}, {0.75, 0.25}, 0.0, 0.0, "0--"},
      // Cutting along 0 costs 0.5 + 0.5, as the leaf does; along 1, more.
      {"a cut as costly as the leaf", 2, 1, 1, 2, 1, {2, 2},
       {0.25, 0.5, 0.75, 0.5}, {1, 2}, {0.5, 0.5}, 0.5, 0.0, "-"},
      {"a cut a little cheaper than the leaf", 2, 1, 1, 2, 1, {2, 2},
       {0.25, 0.5, 0.75, 0.5}, {1, 2}, {0.5, 0.5}, 0.4375, 0.0, "0--"},
      // One cut leaves a half empty, at no cost: as costly as the leaf.
      {"an empty half: leaf on a tie", 2, 1, 1, 2, 1, {0, 2},
       {0.5, 0.0, 0.5, 0.25}, {1, 2}, {0.5, 0.5}, 0.0, 0.0, "-"},
      {"an empty half: cut when cheaper", 2, 1, 1, 2, 2, {0, 3},
       {0.5, 0.0, 0.5, 0.25}, {1, 2}, {0.5, 0.5}, 0.0, 0.25, "11---"},
      // Class 3 has no training point: every leaf costs NaN, no cut wins.
      {"NaN costs, PENALTY 2", 2, 2, 2, 3, 2, {2, 2},
       {0.1, 0.1, 0.9, 0.9, 0.1, 0.9}, {1, 2, 2}, {0.25, 0.25, 0.5}, 0.0, 0.0, "-"},
      {"NaN costs, PENALTY 3", 2, 2, 3, 3, 2, {2, 2},
       {0.1, 0.1, 0.9, 0.9, 0.1, 0.9}, {1, 2, 2}, {0.25, 0.25, 0.5}, 0.0, 0.0, "-"},
      // Exclusive or on the corners of the cube, 1.0 among them.
      {"the corners: two cuts deep", 2, 1, 1, 2, 2, {2, 2},
       {0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0}, {1, 1, 2, 2}, {0.25, 0.25, 0.25, 0.25}, 0.015625, 0.0, "01--1--"},
      {"the corners: one cut is no use", 2, 1, 1, 2, 1, {2, 2},
       {0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0}, {1, 1, 2, 2}, {0.25, 0.25, 0.25, 0.25}, 0.015625, 0.0, "-"},
      {"no cut at all: the whole cube", 3, 2, 2, 2, 0, {3, 3, 3},
       {0.0, 0.5, 1.0, 1.0, 1.0, 1.0, 0.3, 0.2, 0.1}, {1, 2, 2}, {0.5, 0.25, 0.25}, 0.015625, 0.0, "-"},
      // Along 1 the upper face shares the last quarter with 0.8.
      {"the upper face in the last cell", 2, 1, 1, 2, 2, {0, 3},
       {0.5, 1.0, 0.5, 0.8, 0.5, 0.6, 0.5, 0.1}, {2, 2, 1, 1}, {0.25, 0.25, 0.25, 0.25}, 0.015625, 0.0, "1-1--"},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    Problem p;
    p.dim = f.dim;
    p.mode = f.mode;
    p.penalty = f.penalty;
    p.nb_c = f.nb_c;
    p.max_depth = f.max_depth;
    p.max_cuts = f.max_cuts;
    p.coords = f.coords;
    p.labels = f.labels;
    p.weights = f.weights;
    p.cst_pen = f.cst_pen;
    p.empty_pen = f.empty_pen;
    p.pen_wt.assign(static_cast<std::size_t>(f.nb_c), 0.125);
    p.exact_weights = true;
    ASSERT_TRUE(depth_budget_binds(p.max_cuts, p.max_depth));
    const Tree tree = learned(p);
    std::string shape;
    for (const TreeNode& n : tree.nodes) shape += n.cut_dir < 0 ? '-' : static_cast<char>('0' + n.cut_dir);
    EXPECT_EQ(shape, f.shape);
    if (!TreeCheck(p, tree).run()) ADD_FAILURE() << describe(p);
  }
}

// A budget that binds nothing is no budget: learn()'s tree, bit for bit.
TEST(DepthBudget, ABudgetThatBindsNothingGivesLearnsTree) {
  std::mt19937_64 rng(2702);
  for (int trial = 0; trial < 300; ++trial) {
    const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t dim = pick(1, 4);
    Problem p = random_problem(rng, dim, pick(1, 200));
    p.max_cuts = random_cuts(rng, dim, 4);
    if (trial % 8 == 0) {  // a class without training points: NaN costs in MODE 2
      ++p.nb_c;
      p.pen_wt.push_back(0.125);
    }
    const int32_t sum = total_cuts(p.max_cuts);
    const int32_t depths[] = {sum, sum + 1, sum + 9, std::numeric_limits<int32_t>::max(), -1, -7,
                              std::numeric_limits<int32_t>::min()};
    const Settings settings = p.settings();
    const Tree expected = learn(settings, p.points(), p.max_cuts, p.point_weights(), Hooks());
    for (int32_t max_depth : depths) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", max_depth " + std::to_string(max_depth));
      EXPECT_FALSE(depth_budget_binds(p.max_cuts, max_depth));
      const Tree tree =
          learn_within_depth(settings, p.points(), p.max_cuts, max_depth, p.point_weights(), Hooks());
      const std::string diff = difference(tree, expected);
      if (!diff.empty()) {
        ADD_FAILURE() << diff << "; problem:\n" << describe(p);
        return;
      }
    }
  }
}

// Problems large enough to share out, every mode and penalty kind; wide
// ones too, whose vectors are many enough to be shared out in groups.
TEST(DepthBudget, EveryThreadCountGivesTheSameTree) {
  std::mt19937_64 rng(2703);
  for (int trial = 0; trial < 24; ++trial) {
    const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t dim = trial % 2 == 0 ? pick(3, 6) : pick(10, 16);
    Problem p = random_problem(rng, dim, pick(500, 3000));
    p.max_cuts = random_cuts(rng, dim, 5);
    p.max_cuts[0] = 3;
    p.max_depth = pick(1, std::min(4, total_cuts(p.max_cuts) - 1));
    const Settings settings = p.settings();
    const Tree one = learned(p);
    for (int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(threads) + " threads");
      LearningOptions options;
      options.threads = threads;
      options.task_cells = 1;
      std::string diff = difference(learned(p, options), one);
      // On the caller's team, whatever options.threads says.
      WorkerTeam team(threads);
      options.threads = 1;
      if (diff.empty()) {
        diff = difference(
            learn_within_depth(settings, p.points(), p.max_cuts, p.max_depth, p.point_weights(), Hooks(), team, options),
            one);
      }
      if (!diff.empty()) {
        ADD_FAILURE() << diff << "; problem:\n" << describe(p);
        return;
      }
    }
  }
}

// Penalties that share one counting of the points learn, each, the tree it
// learns alone: every kind, weight and constant of one mode, in one call,
// on one thread and on several.
TEST(DepthBudget, PenaltiesSharingTheirCountingLearnTheirOwnTrees) {
  std::mt19937_64 rng(2904);
  for (int trial = 0; trial < 30; ++trial) {
    const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t dim = pick(2, 6);
    Problem p = random_problem(rng, dim, pick(1, 150));
    p.max_cuts = random_cuts(rng, dim, 4);
    p.max_cuts[0] = 2;
    p.max_depth = pick(0, std::min(4, total_cuts(p.max_cuts) - 1));
    if (trial % 10 == 0) p.max_depth = total_cuts(p.max_cuts);  // binds nothing: learn()'s trees
    std::vector<Problem> penalties;
    for (int32_t penalty = 1; penalty <= (p.mode == 3 ? 4 : 3); ++penalty) {
      for (const double scale : {0.0, 0.3, 2.0}) {
        Problem q = p;
        q.penalty = penalty;
        for (double& w : q.pen_wt) w *= scale;
        q.cst_pen = penalty == 1 ? 0.02 * scale : p.cst_pen;
        q.empty_pen = penalty == 1 ? q.cst_pen : p.empty_pen;
        penalties.push_back(q);
      }
    }
    std::vector<Settings> settings;
    for (const Problem& q : penalties) settings.push_back(q.settings());
    std::vector<const Settings*> each;
    for (const Settings& s : settings) each.push_back(&s);
    for (int32_t threads : {1, 3}) {
      WorkerTeam team(threads);
      const std::vector<Tree> trees =
          learn_each_within_depth(each, p.points(), p.max_cuts, p.max_depth, p.point_weights(), Hooks(), team);
      ASSERT_EQ(trees.size(), penalties.size());
      for (std::size_t i = 0; i < penalties.size(); ++i) {
        const std::string diff = difference(trees[i], learned(penalties[i]));
        if (!diff.empty()) {
          ADD_FAILURE() << diff << " (penalty " << i << ", " << threads << " threads); problem:\n"
                        << describe(penalties[i]);
          return;
        }
      }
    }
  }
  // Settings of another mode cannot share a counting.
  std::mt19937_64 other(1);
  Problem a = random_problem(other, 2, 10);
  a.max_cuts = {2, 2};
  a.max_depth = 2;
  Problem b = a;
  b.mode = a.mode == 1 ? 2 : 1;
  const Settings sa = a.settings();
  const Settings sb = b.settings();
  WorkerTeam team(1);
  EXPECT_THROW(learn_each_within_depth({&sa, &sb}, a.points(), a.max_cuts, a.max_depth, a.point_weights(), Hooks(), team),
               Failure);
}

// The estimates grow with the budget and the points and saturate; a call
// whose memory limit is below the estimate is refused before learning.
TEST(DepthBudget, OversizedBudgetsAreRefused) {
  const std::vector<uint16_t> cuts{3, 2, 4, 1};
  std::mt19937_64 rng(2704);
  Problem p = random_problem(rng, 4, 400);
  p.max_cuts = cuts;
  const Settings settings = p.settings();
  for (int32_t d = 1; d < total_cuts(cuts); ++d) {
    SCOPED_TRACE("max_depth " + std::to_string(d));
    EXPECT_LE(depth_budget_bytes(settings, cuts, d - 1, 400, 1), depth_budget_bytes(settings, cuts, d, 400, 1));
    EXPECT_LT(depth_budget_work(cuts, d - 1, 400), depth_budget_work(cuts, d, 400));
    EXPECT_LE(depth_budget_bytes(settings, cuts, d, 400, 1), depth_budget_bytes(settings, cuts, d, 4000, 1));
    EXPECT_LE(depth_budget_bytes(settings, cuts, d, 400, 1), depth_budget_bytes(settings, cuts, d, 400, 8));
  }
  // Every point once into each resolution vector the budget allows.
  const struct {
    std::vector<uint16_t> max_cuts;
    int32_t max_depth;
    uint64_t vectors;
  } counted[] = {
      {{1, 1}, 0, 1},
      {{1, 1}, 1, 3},  // (0 0) (1 0) (0 1)
      {{2, 0, 3}, 2, 6},  // (0 0 0) (1 0 0) (2 0 0) (0 0 1) (0 0 2) (1 0 1)
      {{3, 3, 3, 3}, 1, 5},
  };
  for (const auto& c : counted) EXPECT_EQ(depth_budget_work(c.max_cuts, c.max_depth, 10), 10 * c.vectors);

  // 64 features of 60 cuts, 20 or 40 deep: more than any size holds.
  const std::vector<uint16_t> wide(64, 60);
  for (int32_t deep : {20, 40}) {
    EXPECT_EQ(depth_budget_work(wide, deep, 1000000), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(depth_budget_bytes(settings, wide, deep, 1000000, 8), std::numeric_limits<std::size_t>::max());
  }

  // Refused at one byte short, on one thread and on several.
  p.max_depth = 3;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Settings limited = settings;
    const std::size_t bytes = depth_budget_bytes(settings, cuts, p.max_depth, p.size(), threads);
    ASSERT_GT(bytes, 0u);
    limited.memory_limit = bytes - 1;
    limited.memory_source = "a test";
    LearningOptions options;
    options.threads = threads;
    try {
      learn_within_depth(limited, p.points(), cuts, p.max_depth, p.point_weights(), Hooks(), options);
      ADD_FAILURE() << "learned";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::out_of_memory) << failure.what();
      EXPECT_NE(std::string(failure.what()).find("(a test)"), std::string::npos) << failure.what();
    }
  }
  // A hopeless call ends at once: learning it would not end at all.
  Problem two = random_problem(rng, 64, 2);
  two.max_cuts = wide;
  Settings hopeless = two.settings();
  hopeless.memory_limit = std::size_t{16} << 30;
  try {
    learn_within_depth(hopeless, two.points(), wide, 20, two.point_weights(), Hooks());
    ADD_FAILURE() << "learned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::out_of_memory) << failure.what();
  }
}

}  // namespace
