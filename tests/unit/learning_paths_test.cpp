// SPDX-License-Identifier: GPL-3.0-or-later
// The packed learning path (cells packed into words, levels laid out in key
// order, every parent decided at once, second meetings of a pair skipped,
// bins released early) must
// build exactly the tree of the plain path: same shape, same cuts, and the
// same bits in every count, weight, cost and volume, on random problems of
// every mode and penalty, with points in any order and label values dense
// or sparse. So must it on 2, 3 and 8 threads, every level split into as
// many ranges as it has threads to share (ranges of a single cell allowed,
// so that the small problems here split, levels smaller than the team among
// them), and print the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cells/packed_key.h"
#include "engine/point_set.h"
#include "engine/rademacher_table.h"
#include "engine/settings.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"
#include "test_support.h"

namespace {

using Problem = LearningProblem;

std::string describe(const Problem& p) {
  std::string s = "DIM " + std::to_string(p.dim) + ", " + std::to_string(p.labels.size()) + " points, NB_C " +
                  std::to_string(p.nb_c) + ", MODE " + std::to_string(p.mode) + ", PENALTY " +
                  std::to_string(p.penalty) + ", max_cuts (";
  for (uint16_t c : p.max_cuts) s += std::to_string(c) + " ";
  return s + ")";
}

// ---- random problems ----

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

  // Cut limits whose cells per point, the product of (max_cuts[d] + 1),
  // stay within budget; dimensions are filled in random order so that the
  // large limits and the zero ones land anywhere.
  std::vector<uint16_t> max_cuts(int32_t dim, int64_t budget) {
    std::vector<uint16_t> cuts(static_cast<std::size_t>(dim), 0);
    std::vector<int32_t> order(static_cast<std::size_t>(dim));
    for (int32_t d = 0; d < dim; ++d) order[static_cast<std::size_t>(d)] = d;
    std::shuffle(order.begin(), order.end(), rng_);
    int64_t product = 1;
    for (int32_t d : order) {
      const int64_t room = std::min<int64_t>(16, budget / product - 1);
      if (room <= 0) break;
      const auto c = static_cast<uint16_t>(pick(0, static_cast<int32_t>(room)));
      cuts[static_cast<std::size_t>(d)] = c;
      product *= c + 1;
    }
    return cuts;
  }

  // The internal classes the points draw from: 1..k.
  std::vector<int32_t> dense_classes() {
    std::vector<int32_t> values(static_cast<std::size_t>(pick(1, 4)));
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = static_cast<int32_t>(c) + 1;
    return values;
  }

  // Dense, or a few classes spread over 1..K with most of them absent (as
  // the host's labels {0, 500} give).
  std::vector<int32_t> classes() {
    if (pick(0, 2) != 0) return dense_classes();
    const int32_t count = pick(1, 4);
    const int32_t top = pick(0, 1) == 0 ? 501 : pick(5, 64);
    std::vector<int32_t> values = {top};
    for (int32_t c = 1; c < count; ++c) values.push_back(pick(0, 1) == 0 ? 1 : pick(2, top - 1));
    return values;
  }

  // Points as drawn, or in increasing or decreasing order of finest cell
  // (dimension 0 first, as the keys compare), as drawn within a cell: the
  // orders in which each new cell lands at one end of the cells already met.
  void order_points(Problem& p) {
    const int32_t order = pick(0, 2);
    order_ = order == 0 ? "as drawn" : order == 1 ? "increasing cells" : "decreasing cells";
    if (order == 0) return;
    const auto dim = static_cast<std::size_t>(p.dim);
    const std::size_t n = p.coords.size() / dim;
    std::vector<std::vector<uint16_t>> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t d = 0; d < dim; ++d) cells[i].push_back(dyadic_index(p.coords[i * dim + d], p.max_cuts[d]));
    }
    std::vector<std::size_t> from(n);
    for (std::size_t i = 0; i < n; ++i) from[i] = i;
    std::stable_sort(from.begin(), from.end(), [&](std::size_t a, std::size_t b) {
      return order == 1 ? cells[a] < cells[b] : cells[b] < cells[a];
    });
    const std::vector<double> drawn = p.coords;
    for (std::size_t k = 0; k < n; ++k) std::copy_n(&drawn[from[k] * dim], dim, &p.coords[k * dim]);
  }
  const std::string& order() const { return order_; }

  // Everything but the points and the cut limits.
  void settings(Problem& p, int32_t n, const std::vector<int32_t>& values) {
    const auto last = static_cast<int32_t>(values.size()) - 1;
    for (int32_t i = 0; i < n; ++i) p.labels.push_back(values[static_cast<std::size_t>(pick(0, last))]);
    p.nb_c = *std::max_element(p.labels.begin(), p.labels.end());  // classes below it may be absent: NaN costs
    p.mode = pick(1, 3);
    p.penalty = pick(0, 4);  // 0 and, outside MODE 3, 4 add no term
    switch (pick(0, 3)) {
      case 0:
        p.weights.assign(static_cast<std::size_t>(n), 1.0 / n);
        break;
      case 1:
        for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(-16, 64) / 64.0);
        break;
      default:  // sums that round: the order of every addition shows
        for (int32_t i = 0; i < n; ++i) p.weights.push_back(pick(0, 9) == 0 ? 0.0 : unit() / n);
        break;
    }
    for (int32_t c = 0; c < p.nb_c; ++c) p.pen_wt.push_back(0.1 * unit());
    p.cst_pen = pick(0, 3) == 0 ? 0.0 : 0.02 * unit();
    p.empty_pen = pick(0, 3) == 0 ? 0.0 : 0.02 * unit();
    p.exper_mode = pick(1, 2);  // 2: a progress line per level
  }

  // Points anywhere, or on a coarse grid of cut lines (0.5, 0.25, ...), 0
  // and 1.0, which also makes many duplicates.
  void points(Problem& p, int32_t n, bool on_grid) {
    const double grid[] = {0.0, 0.125, 0.25, 0.375, 0.5, 0.75, 1.0};
    for (int32_t i = 0; i < n * p.dim; ++i) p.coords.push_back(on_grid ? grid[pick(0, 6)] : unit());
    if (!on_grid && pick(0, 2) == 0) {  // a few exact duplicates of earlier points
      for (int32_t i = 1; i < n; ++i) {
        if (pick(0, 4) != 0) continue;
        const auto from = static_cast<std::size_t>(pick(0, i - 1));
        for (int32_t d = 0; d < p.dim; ++d) {
          p.coords[static_cast<std::size_t>(i * p.dim + d)] = p.coords[from * static_cast<std::size_t>(p.dim) + d];
        }
      }
    }
  }

  // One word of key: up to eight dimensions, modest cut limits, up to a few
  // hundred points.
  Problem one_word() {
    Problem p;
    p.dim = pick(1, 8);
    const int32_t n = pick(1, 300);
    const std::vector<int32_t> values = classes();
    // Every cell carries all NB_C classes: fewer cells when NB_C is large.
    const int32_t nb_c = *std::max_element(values.begin(), values.end());
    p.max_cuts = max_cuts(p.dim, std::max<int64_t>(2, 30000 / n / (nb_c > 64 ? 16 : 1)));
    points(p, n, pick(0, 3) == 0);
    order_points(p);
    settings(p, n, values);
    return p;
  }

  // Layouts at the edge of a word and beyond. A code takes max_cuts + 1
  // bits, a zero limit none, and a code never straddles two words. Few
  // distinct places, since each lies in prod(max_cuts + 1) cells, ~10^5 here.
  // Three words would take seven cut dimensions and ~10^7 cells per point,
  // four words more than eight dimensions (a word holds at least three
  // codes of at most 17 bits): beyond what a unit test can learn.
  // DIM 3 with every limit at 16: 51 bits of key and 48 levels, many of
  // them wider than the few points suggest.
  Problem large_levels() {
    Problem p;
    p.dim = 3;
    p.max_cuts = {16, 16, 16};
    points(p, 24, false);
    order_points(p);
    settings(p, 24, dense_classes());
    return p;
  }

  // Enough points for the finest level's passes to go in several blocks
  // on a team (16,384 points a block), a tree of thousands of nodes (made
  // 512 a task) and levels whose shape takes new pages (65,536 nodes): a
  // checkerboard of classes, one point in ten of the other class.
  Problem many_points() {
    Problem p;
    p.dim = 2;
    p.max_cuts = {9, 9};
    const int32_t n = 70000;
    points(p, n, false);
    order_points(p);
    settings(p, n, {1, 2});
    for (int32_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(2 * i);
      const int32_t square = static_cast<int32_t>(p.coords[at] * 40) + static_cast<int32_t>(p.coords[at + 1] * 40);
      p.labels[static_cast<std::size_t>(i)] = 1 + (square + (pick(0, 9) == 0 ? 1 : 0)) % 2;
    }
    p.mode = 1;
    p.penalty = 2;
    p.weights.assign(static_cast<std::size_t>(n), 1.0 / n);
    for (double& w : p.pen_wt) w = 0.05;
    p.cst_pen = 0.0;
    p.empty_pen = 0.0;
    return p;
  }

  Problem wide() {
    struct Layout {
      std::vector<uint16_t> max_cuts;
    };
    const Layout layouts[] = {
        {{16, 16, 16, 12}},              // 17 + 17 + 17 + 13 = 64 bits: one full word
        {{16, 16, 13, 16}},              // 17 + 17 + 14, then 17 > 16 bits left: two words
        {{0, 16, 16, 0, 16, 15}},        // 17 + 17 + 17, then 16 > 13: two words
        {{16, 0, 13, 16, 0, 0, 1, 16}},  // 17 + 14 + 17 + 2, then 17 > 14: two words
        {{1, 16, 16, 16, 12}},           // 2 + 17 + 17 + 17, then 13 > 11: two words
    };
    const Layout& layout = layouts[static_cast<std::size_t>(next_layout_++ % 5)];
    Problem p;
    p.max_cuts = layout.max_cuts;
    p.dim = static_cast<int32_t>(p.max_cuts.size());
    // One to three places, each shared by many points: the finest cells
    // hold several points, so the order of their additions shows.
    Problem places;
    places.dim = p.dim;
    points(places, pick(1, 3), pick(0, 2) == 0);
    const int32_t n = pick(1, 40);
    for (int32_t i = 0; i < n; ++i) {
      const auto from = static_cast<std::size_t>(pick(0, static_cast<int32_t>(places.coords.size()) / p.dim - 1));
      for (int32_t d = 0; d < p.dim; ++d) p.coords.push_back(places.coords[from * static_cast<std::size_t>(p.dim) + d]);
    }
    order_points(p);
    settings(p, n, dense_classes());  // every cell carries all NB_C classes, and there are ~10^5 cells
    return p;
  }

 private:
  std::mt19937_64 rng_;
  int32_t next_layout_ = 0;  // the wide layouts in turn
  std::string order_;        // of the last problem's points
};

// ---- learning and comparing ----


// One learning with its own settings and bins.
struct Learned {
  Learned(const Problem& p, const LearningOptions& options) : settings(p.settings()), pool(settings) {
    root = build_optimal_tree(settings, p.points(), p.max_cuts, p.weights, pool, output.hooks(), options, &counters);
  }
  Settings settings;
  BinPool pool;
  CapturedOutput output;
  LearningCounters counters;
  Bin* root = nullptr;
};

LearningOptions packed_on(int32_t threads) {
  LearningOptions options(LearningPath::packed);
  options.threads = threads;
  options.task_cells = 1;
  return options;
}

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The first difference between two subtrees, or "" when they are identical.
std::string first_difference(const Bin& a, const Bin& b, int32_t nb_c, const std::string& where) {
  const auto n = static_cast<std::size_t>(a.nb_c) + 1;  // slots: the classes with training points, and all
  if (a.nb_c != b.nb_c) return where + ": class slots";
  if (a.cut_dir != b.cut_dir) return where + ": cut_dir " + std::to_string(a.cut_dir) + " vs " + std::to_string(b.cut_dir);
  if (a.label != b.label) return where + ": label " + std::to_string(a.label) + " vs " + std::to_string(b.label);
  if (a.nb_leaves != b.nb_leaves) return where + ": nb_leaves";
  if (a.Npoint != b.Npoint) return where + ": Npoint";
  if (std::memcmp(a.counts(), b.counts(), n * sizeof(int32_t)) != 0) return where + ": counts";
  if (std::memcmp(a.weights(), b.weights(), n * sizeof(double)) != 0) return where + ": weights";
  if (!same_bits(a.ctr, b.ctr)) {
    char text[96];
    std::snprintf(text, sizeof text, ": ctr %.17g vs %.17g", a.ctr, b.ctr);
    return where + text;
  }
  if (!same_bits(a.volume, b.volume)) return where + ": volume";
  if (a.cut_dir < 0) {
    if (a.upper != nullptr || a.lower != nullptr || b.upper != nullptr || b.lower != nullptr) {
      return where + ": a leaf with children";
    }
    return "";
  }
  const std::string d = std::to_string(a.cut_dir);
  const std::string lower = first_difference(*a.lower, *b.lower, nb_c, where + " L" + d);
  return lower.empty() ? first_difference(*a.upper, *b.upper, nb_c, where + " U" + d) : lower;
}

// Learns p on the plain path and on the packed path at every thread count
// and compares; true when all agree in every bit.
bool paths_agree(const Problem& p) {
  Learned plain(p, LearningPath::plain);
  BinPool& plain_pool = plain.pool;
  for (int32_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Learned packed(p, packed_on(threads));
    BinPool& packed_pool = packed.pool;
    const std::string difference = first_difference(*packed.root, *plain.root, p.nb_c, "root");
    EXPECT_EQ(difference, "");
    EXPECT_EQ(packed.counters.level_sizes, plain.counters.level_sizes);
    EXPECT_EQ(packed.counters.merge_steps, plain.counters.merge_steps);
    const std::vector<double>& packed_pens = packed.counters.empty_pens;
    const std::vector<double>& plain_pens = plain.counters.empty_pens;
    EXPECT_TRUE(packed_pens.size() == plain_pens.size() &&
                (packed_pens.empty() ||
                 std::memcmp(packed_pens.data(), plain_pens.data(), packed_pens.size() * sizeof(double)) == 0));
    EXPECT_EQ(packed.output.console, plain.output.console);
    EXPECT_EQ(packed.output.out, plain.output.out);
    EXPECT_EQ(packed.output.err, plain.output.err);
    EXPECT_EQ(packed_pool.live(), plain_pool.live());
    packed_pool.release(packed.root);
    EXPECT_EQ(packed_pool.live(), 0u);
  }
  plain_pool.release(plain.root);
  return !::testing::Test::HasFailure();
}

class LearningPaths : public ::testing::Test {};

// The random problems come from one generator each, in sequence; each part
// of a test draws them all, since every one depends on the draws before
// it, and learns its own share. The parts run as tests of their own, side
// by side.
constexpr int kOneWordTrials = 300;
constexpr int kOneWordParts = 10;
constexpr int kWideTrials = 5;  // each wide layout once

class OneWordKeys : public ::testing::TestWithParam<int> {};

TEST_P(OneWordKeys, GiveTheSameTreeBitForBit) {
  const int first = GetParam() * kOneWordTrials / kOneWordParts;
  const int end = (GetParam() + 1) * kOneWordTrials / kOneWordParts;
  Generator gen(91);
  for (int trial = 0; trial < end; ++trial) {
    const Problem p = gen.one_word();
    if (trial < first) continue;
    ASSERT_EQ(KeyLayout(p.max_cuts).words(), 1) << describe(p);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + describe(p) + ", " + gen.order());
    if (!paths_agree(p)) return;
  }
}

INSTANTIATE_TEST_SUITE_P(LearningPaths, OneWordKeys, ::testing::Range(0, kOneWordParts));

class KeysAtAndBeyondOneWord : public ::testing::TestWithParam<int> {};

TEST_P(KeysAtAndBeyondOneWord, GiveTheSameTreeBitForBit) {
  Generator gen(17);
  bool saw[3] = {false, false, false};
  for (int trial = 0; trial < kWideTrials; ++trial) {
    const Problem p = gen.wide();
    const int32_t words = KeyLayout(p.max_cuts).words();
    ASSERT_TRUE(words == 1 || words == 2) << describe(p);
    saw[words] = true;
    if (trial != GetParam()) continue;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + describe(p) + ", " + gen.order() + ", " +
                 std::to_string(words) + " words");
    paths_agree(p);
  }
  EXPECT_TRUE(saw[1] && saw[2]) << "the layouts must cover one full word and two words";
}

INSTANTIATE_TEST_SUITE_P(LearningPaths, KeysAtAndBeyondOneWord, ::testing::Range(0, kWideTrials));

TEST_F(LearningPaths, ManyPointsGiveTheSameTreeOnEveryTeam) {
  Generator gen(6);
  const Problem p = gen.many_points();
  SCOPED_TRACE(describe(p) + ", " + gen.order());
  Learned run(p, packed_on(1));
  const int32_t leaves = run.root->nb_leaves;
  const int32_t largest = *std::max_element(run.counters.level_sizes.begin(), run.counters.level_sizes.end());
  run.pool.release(run.root);
  ASSERT_GT(leaves, 2048) << "the tree must have thousands of nodes";
  ASSERT_GT(largest, 1 << 16) << "a level's shape must take new pages";
  paths_agree(p);
}

TEST_F(LearningPaths, LongKeysAndLargeLevelsGiveTheSameTree) {
  Generator gen(5);
  const Problem p = gen.large_levels();
  SCOPED_TRACE(describe(p) + ", " + gen.order());
  Learned run(p, packed_on(1));
  run.pool.release(run.root);
  ASSERT_GT(*std::max_element(run.counters.level_sizes.begin(), run.counters.level_sizes.end()), 1 << 11)
      << "the case must reach levels of thousands of cells";
  paths_agree(p);
}

}  // namespace
