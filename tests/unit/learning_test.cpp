// SPDX-License-Identifier: GPL-3.0-or-later
// Learning on small problems worked out by hand: the finest level, the
// merge of levels into the optimal tree, the empty halves, EMPTY_PEN per
// level, the progress line, ties between cuts and the holds on the bins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cells/cell.h"
#include "engine/cells/dictionary.h"
#include "engine/cells/packed_key.h"
#include "engine/point_set.h"
#include "engine/rademacher_table.h"
#include "engine/settings.h"
#include "engine/learn/finest_level.h"
#include "engine/learn/learning_context.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/bin.h"
#include "engine/tree/bin_pool.h"
#include "test_support.h"

namespace {

using Problem = LearningProblem;

const char* path_name(LearningPath path) { return path == LearningPath::packed ? "packed" : "plain"; }
const LearningPath kPaths[] = {LearningPath::packed, LearningPath::plain};

// A progress line as learning prints it on the console.
struct ProgressLine {
  int32_t depth;
  int32_t size;
};

// One learning of a problem with its own settings, output and bins.
struct Learned {
  explicit Learned(const Problem& p) : problem(p), settings(p.settings()), pool(settings), team(1) {}

  Bin* learn(LearningPath path) {
    return build_optimal_tree(settings, problem.points(), problem.max_cuts, problem.weights, pool, output.hooks(), path,
                              &counters);
  }
  LearningContext context() {
    hooks = output.hooks();
    return LearningContext{settings, hooks, pool, team};
  }
  std::vector<ProgressLine> progress() const {
    std::vector<ProgressLine> lines;
    std::istringstream text(output.console);
    for (std::string line; std::getline(text, line);) {
      ProgressLine parsed{};
      EXPECT_EQ(std::sscanf(line.c_str(), "      depth: %d dictionary size: %d", &parsed.depth, &parsed.size), 2)
          << line;
      lines.push_back(parsed);
    }
    return lines;
  }

  const Problem& problem;
  Settings settings;
  CapturedOutput output;
  Hooks hooks;
  LearningCounters counters;
  BinPool pool;
  WorkerTeam team;
};

class Learning : public ::testing::Test {};

void expect_counts(const Bin& bin, const std::vector<int32_t>& counts, const std::vector<double>& weights) {
  for (std::size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(bin.counts()[k], counts[k]) << "counts[" << k << "]";
    EXPECT_EQ(bin.weights()[k], weights[k]) << "weights[" << k << "]";
  }
}

// ---- the finest level ----

TEST_F(Learning, FinestLevelHoldsOneCostedLeafPerOccupiedCellListedInTreeOrder) {
  Problem p;
  p.coords = {0.1, 0.3, 0.35, 0.9};
  p.labels = {1, 2, 2, 1};
  p.weights = {0.25, 0.25, 0.25, 0.25};
  p.max_cuts = {2};
  p.cst_pen = 0.125;  // every cell is pure, so each leaf costs cst_pen alone
  Learned run(p);
  BinPool& pool = run.pool;
  Dictionary<Cell> dict;
  const CellKeys keys(p.max_cuts);

  const int32_t dict_size = build_finest_level(run.context(), dict, keys, p.points(), p.max_cuts, p.weights);

  EXPECT_EQ(dict_size, 3);
  EXPECT_EQ(finest_volume(p.max_cuts), 0.25);
  // Inserted as positions 0, 1, 3: the third insertion rotates 1 to the root.
  const std::vector<Dictionary<Cell>::Entry*> listing = dict.list(dict_size);
  struct Expected {
    uint16_t position;
    std::vector<int32_t> counts;
    std::vector<double> weights;
    int16_t label;
  };
  const Expected expected[] = {
      {1, {2, 0, 2}, {0.5, 0.0, 0.5}, 2},
      {0, {1, 1, 0}, {0.25, 0.25, 0.0}, 1},
      {3, {1, 1, 0}, {0.25, 0.25, 0.0}, 1},
  };
  ASSERT_EQ(listing.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("listing entry " + std::to_string(i));
    const Cell& cell = listing[i]->cell;
    const Bin& bin = *listing[i]->bin;
    EXPECT_EQ(cell.position[0], expected[i].position);
    EXPECT_EQ(cell.resolution[0], 2);
    expect_counts(bin, expected[i].counts, expected[i].weights);
    EXPECT_EQ(bin.label, expected[i].label);
    EXPECT_EQ(bin.ctr, 0.125);
    EXPECT_EQ(bin.volume, 0.25);
    EXPECT_EQ(bin.Npoint, 1);
    EXPECT_EQ(bin.nb_leaves, 1);
    EXPECT_EQ(bin.cut_dir, -1);
  }
  release_entry_bins(dict, [&pool](Bin* bin) { pool.release(bin); });
  EXPECT_EQ(pool.live(), 0u);
}

// Finest bins are built empty and labelled afterwards by update_label, which
// always names a class: a cell whose points weigh nothing gets class 1, where
// labelling at construction would have left -1.
TEST_F(Learning, FinestLevelLabelsEvenAWeightlessCell) {
  Problem p;
  p.coords = {0.1, 0.7, 0.8};
  p.labels = {2, 2, 1};
  p.weights = {0.0, 0.0, 0.5};
  p.max_cuts = {1};
  Learned run(p);
  BinPool& pool = run.pool;
  Dictionary<Cell> dict;
  const int32_t dict_size = build_finest_level(run.context(), dict, CellKeys(p.max_cuts), p.points(), p.max_cuts, p.weights);
  ASSERT_EQ(dict_size, 2);
  const Cell lower_cell = CellKeys(p.max_cuts).finest(&p.coords[0]);
  const Dictionary<Cell>::Entry* lower = dict.find(lower_cell);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->bin->counts()[2], 1);
  EXPECT_EQ(lower->bin->label, 1);
  EXPECT_EQ(lower->bin->ctr, 0.0);
  release_entry_bins(dict, [&pool](Bin* bin) { pool.release(bin); });
}

// ---- whole runs worked by hand ----

TEST_F(Learning, TwoPointsOfTwoClassesAreSplitByTheOnlyCut) {
  Problem p;
  p.coords = {0.2, 0.7};
  p.labels = {1, 2};
  p.weights = {0.5, 0.5};
  p.max_cuts = {1};
  p.exper_mode = 2;
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    // As a leaf the cube costs 0.5 (label 1 by the lower class of equal
    // weight); the cut costs 0 + 0.
    EXPECT_EQ(root->cut_dir, 0);
    EXPECT_EQ(root->ctr, 0.0);
    EXPECT_EQ(root->nb_leaves, 2);
    EXPECT_EQ(root->label, 1);
    EXPECT_EQ(root->volume, 1.0);
    expect_counts(*root, {2, 1, 1}, {1.0, 0.5, 0.5});
    ASSERT_NE(root->lower, nullptr);
    ASSERT_NE(root->upper, nullptr);
    expect_counts(*root->lower, {1, 1, 0}, {0.5, 0.5, 0.0});
    expect_counts(*root->upper, {1, 0, 1}, {0.5, 0.0, 0.5});
    EXPECT_EQ(root->lower->label, 1);
    EXPECT_EQ(root->upper->label, 2);
    EXPECT_EQ(root->lower->volume, 0.5);
    ASSERT_EQ(run.progress().size(), 1u);
    EXPECT_EQ(run.progress()[0].depth, 0);
    EXPECT_EQ(run.progress()[0].size, 2);
    pool.release(root);
    EXPECT_EQ(pool.live(), 0u);
  }
}

// With no cost to win, every cut only ties with the leaf, and a tie keeps the leaf.
TEST_F(Learning, PointsOfOneClassStayOneLeaf) {
  Problem p;
  p.dim = 2;
  p.coords = {0.1, 0.1, 0.9, 0.2, 0.5, 0.5, 0.3, 1.0, 0.0, 0.75};
  p.labels = {1, 1, 1, 1, 1};
  p.weights = {0.2, 0.2, 0.2, 0.2, 0.2};
  p.max_cuts = {2, 2};
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    EXPECT_EQ(root->cut_dir, -1);
    EXPECT_EQ(root->nb_leaves, 1);
    EXPECT_EQ(root->upper, nullptr);
    EXPECT_EQ(root->lower, nullptr);
    EXPECT_EQ(root->ctr, 0.0);
    EXPECT_EQ(root->counts()[0], 5);
    EXPECT_EQ(root->volume, 1.0);
    pool.release(root);
    EXPECT_EQ(pool.live(), 0u);
  }
}

// MODE 3 with one point of weight 1: a cell of volume v costs v - 1 as a
// leaf, so halving it saves v/2, more than the empty half's 1/16.
TEST_F(Learning, ASinglePointIsCutAwayFromEmptyHalves) {
  Problem p;
  p.coords = {0.3};
  p.labels = {1};
  p.weights = {1.0};
  p.max_cuts = {3};
  p.mode = 3;
  p.empty_pen = 0.0625;
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    // 0.3 lies at position 0 (res 1), 1 (res 2), 2 (res 3): the point's half
    // is lower, upper, lower on the way down.
    struct Level {
      bool point_in_upper;
      double volume;
      double ctr;
      int32_t nb_leaves;
    };
    const Level levels[] = {
        {false, 1.0, 0.0625 + 0.0625 + 0.0625 - 0.875, 4},
        {true, 0.5, 0.0625 + 0.0625 - 0.875, 3},
        {false, 0.25, 0.0625 - 0.875, 2},
    };
    const Bin* bin = root;
    for (const Level& level : levels) {
      SCOPED_TRACE("volume " + std::to_string(level.volume));
      ASSERT_EQ(bin->cut_dir, 0);
      EXPECT_EQ(bin->volume, level.volume);
      EXPECT_EQ(bin->ctr, level.ctr);
      EXPECT_EQ(bin->nb_leaves, level.nb_leaves);
      EXPECT_EQ(bin->Npoint, 1);
      expect_counts(*bin, {1, 1}, {1.0, 1.0});
      const Bin* empty = level.point_in_upper ? bin->lower : bin->upper;
      const Bin* full = level.point_in_upper ? bin->upper : bin->lower;
      expect_counts(*empty, {0, 0}, {0.0, 0.0});
      EXPECT_EQ(empty->ctr, 0.0625);
      EXPECT_EQ(empty->volume, bin->volume) << "an empty half has its parent's volume";
      EXPECT_EQ(empty->cut_dir, -1);
      EXPECT_EQ(empty->label, 2);
      EXPECT_EQ(empty->Npoint, 1);
      EXPECT_EQ(full->nb_leaves + 1, bin->nb_leaves);
      bin = full;
    }
    EXPECT_EQ(bin->cut_dir, -1);
    EXPECT_EQ(bin->volume, 0.125);
    EXPECT_EQ(bin->ctr, -0.875);
    pool.release(root);
    EXPECT_EQ(pool.live(), 0u);
  }
}

// The same in two dimensions: whichever dimension each cut takes, it has an
// empty half, and the point ends in a finest cell after three cuts.
TEST_F(Learning, ASinglePointInTwoDimensionsHasAnEmptyHalfAtEveryCut) {
  Problem p;
  p.dim = 2;
  p.coords = {0.6, 0.2};
  p.labels = {1};
  p.weights = {1.0};
  p.max_cuts = {2, 1};
  p.mode = 3;
  p.empty_pen = 0.0625;
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    EXPECT_EQ(root->nb_leaves, 4);
    EXPECT_EQ(root->ctr, 3 * 0.0625 + 0.125 - 1.0);
    int32_t cuts = 0;
    for (const Bin* bin = root; bin->cut_dir >= 0; ++cuts) {
      const bool upper_empty = bin->upper->counts()[0] == 0;
      const Bin* empty = upper_empty ? bin->upper : bin->lower;
      const Bin* full = upper_empty ? bin->lower : bin->upper;
      EXPECT_EQ(full->counts()[0], 1);
      EXPECT_EQ(empty->counts()[0], 0);
      EXPECT_EQ(empty->weights()[0], 0.0);
      EXPECT_EQ(empty->ctr, 0.0625);
      EXPECT_EQ(empty->volume, bin->volume);
      EXPECT_EQ(full->volume * 2, bin->volume);
      EXPECT_EQ(bin->nb_leaves, full->nb_leaves + 1);
      bin = full;
    }
    EXPECT_EQ(cuts, 3);
    pool.release(root);
  }
}

TEST_F(Learning, NoCutsLeaveTheFinestLeafAndEmptyPenAsTheyAre) {
  Problem p;
  p.dim = 2;
  p.coords = {0.1, 0.2, 0.6, 0.9, 1.0, 0.0};
  p.labels = {1, 2, 2};
  p.weights = {0.25, 0.25, 0.25};
  p.max_cuts = {0, 0};
  p.mode = 3;  // MODE 3 with PENALTY 3 is the case that sets EMPTY_PEN per level
  p.penalty = 3;
  p.cst_pen = 0.01;
  p.empty_pen = 0.375;
  p.pen_wt = {0.5, 0.5};
  p.exper_mode = 2;
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    EXPECT_TRUE(run.progress().empty());
    EXPECT_TRUE(run.counters.empty_pens.empty());
    EXPECT_EQ(root->cut_dir, -1);
    EXPECT_EQ(root->nb_leaves, 1);
    EXPECT_EQ(root->Npoint, 1);
    EXPECT_EQ(root->volume, 1.0);
    expect_counts(*root, {3, 1, 2}, {0.75, 0.25, 0.5});
    // Volume 1 > 0.25 of class 1: label 2, no loss; the class-1 term is
    // R[1] * 0.5 / 1 with R[1] = 1.
    EXPECT_EQ(root->label, 2);
    EXPECT_EQ(root->ctr, 0.01 + 0.5);
    pool.release(root);
    EXPECT_EQ(pool.live(), 0u);
  }
}

// ---- EMPTY_PEN per level in MODE 3 with PENALTY 3 ----

TEST_F(Learning, Mode3Penalty3SetsEmptyPenFromTheVolumeOfEachLevel) {
  Problem p;
  p.dim = 2;
  p.coords = {0.1, 0.1, 0.2, 0.8, 0.7, 0.3, 0.9, 0.9};
  p.labels = {1, 2, 1, 2};
  p.weights = {0.25, 0.25, 0.25, 0.25};
  p.max_cuts = {1, 1};
  p.mode = 3;
  p.penalty = 3;
  p.cst_pen = 0.03;
  p.empty_pen = 7.0;  // whatever the gateway set is overwritten
  p.pen_wt = {0.5, 0.5};
  p.exper_mode = 2;
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    // Cells formed at the first level have volume 0.5, at the second 1.
    ASSERT_EQ(run.progress().size(), 2u);
    EXPECT_EQ(run.counters.empty_pens[0], std::sqrt(0.5 / 4) + 0.03);
    EXPECT_EQ(run.counters.empty_pens[1], 0.5 + 0.03);
    pool.release(root);
  }
}

// Sixteen points of class 1 in one finest cell of [0, 1/4): an empty half
// along the way costs sqrt(1/32) at the first level and sqrt(1/16) at the
// second; each saves more volume loss (1/4, then 1/2) than it costs.
TEST_F(Learning, Mode3Penalty3EmptyHalvesCostTheirLevelsEmptyPen) {
  Problem p;
  for (int i = 0; i < 16; ++i) {
    p.coords.push_back(0.01 * i);
    p.labels.push_back(1);
    p.weights.push_back(1.0 / 16);
  }
  p.max_cuts = {2};
  p.mode = 3;
  p.penalty = 3;
  p.pen_wt = {0.5};
  for (LearningPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Learned run(p);
    BinPool& pool = run.pool;
    Bin* root = run.learn(path);
    ASSERT_EQ(root->cut_dir, 0);
    ASSERT_EQ(root->lower->cut_dir, 0);
    EXPECT_EQ(root->upper->counts()[0], 0);
    EXPECT_EQ(root->upper->ctr, 0.25);
    EXPECT_EQ(root->lower->upper->counts()[0], 0);
    EXPECT_EQ(root->lower->upper->ctr, std::sqrt(0.5 / 16));
    EXPECT_EQ(root->lower->lower->counts()[0], 16);
    EXPECT_EQ(root->nb_leaves, 3);
    pool.release(root);
  }
}

// ---- the progress line ----

TEST_F(Learning, ProgressIsReportedAtEveryLevelUnlessExperModeIsOne) {
  Problem p;
  // Finest cells (resolution 3) 0, 4, 5; then 0, 2; then 0, 1; then the cube.
  p.coords = {0.1, 0.6, 0.65};
  p.labels = {1, 2, 1};
  p.weights = {0.25, 0.5, 0.25};
  p.max_cuts = {3};
  struct Case {
    int32_t exper_mode;
    bool reported;
  };
  const Case cases[] = {{1, false}, {0, true}, {2, true}, {3, true}, {-1, true}};
  for (const Case& c : cases) {
    for (LearningPath path : kPaths) {
      SCOPED_TRACE("exper_mode " + std::to_string(c.exper_mode) + ", " + path_name(path));
      p.exper_mode = c.exper_mode;
      Learned run(p);
      BinPool& pool = run.pool;
      Bin* root = run.learn(path);
      if (!c.reported) {
        EXPECT_TRUE(run.progress().empty());
      } else {
        ASSERT_EQ(run.progress().size(), 3u);
        const int32_t depths[] = {2, 1, 0};
        const int32_t sizes[] = {3, 2, 2};
        for (std::size_t i = 0; i < 3; ++i) {
          EXPECT_EQ(run.progress()[i].depth, depths[i]);
          EXPECT_EQ(run.progress()[i].size, sizes[i]);
        }
      }
      pool.release(root);
    }
  }
}

// ---- ties between cuts ----

// Two points (MODE 1, no penalties) that the root can separate equally well
// (cost 0) by a cut along either dimension; the cut whose half is met first
// in the pre-order listing of the last level wins, whatever its dimension.
// The last level holds cells of resolution (0, 1), which can only be joined
// along dimension 1, and cells of resolution (1, 0), joined along dimension 0.
TEST_F(Learning, EqualCutsAreDecidedByListingOrderNotByDimension) {
  struct Case {
    const char* why;
    std::vector<double> coords;
    int32_t cut_dir;
  };
  const Case cases[] = {
      {// Finest cells (0,0) and (1,1); the first level forms, in this order,
       // A0 = res (0,1) pos (0,0), B0 = res (1,0) pos (0,0), A1 = (0,1) pos
       // (0,1), B1 = (1,0) pos (1,0). Resolution along dimension 0 ranks
       // first, so A0 < A1 < B0 < B1; inserting A1 rotates it to the root of
       // the tree and the listing starts with A1: the cut along dimension 1
       // is met first, although dimension 0 is the lower one.
       "diagonal points, listing A1 A0 B0 B1", {0.25, 0.25, 0.75, 0.75}, 1},
      {// Both points in the lower half along dimension 1: finest cells (0,0)
       // and (1,0) form A0, B0, B1 in this order; the third insertion rotates
       // B0 to the root, so the listing is B0 A0 B1 and the cut along
       // dimension 0 is met first, although A0 is the smallest key. Along
       // dimension 1 the root has an empty half costing EMPTY_PEN 0.
       "points side by side, listing B0 A0 B1", {0.25, 0.25, 0.75, 0.25}, 0},
  };
  for (const Case& c : cases) {
    for (LearningPath path : kPaths) {
      SCOPED_TRACE(std::string(c.why) + ", " + path_name(path));
      Problem p;
      p.dim = 2;
      p.coords = c.coords;
      p.labels = {1, 2};
      p.weights = {0.5, 0.5};
      p.max_cuts = {1, 1};
      Learned run(p);
      BinPool& pool = run.pool;
      Bin* root = run.learn(path);
      EXPECT_EQ(root->ctr, 0.0);
      EXPECT_EQ(root->cut_dir, c.cut_dir);
      pool.release(root);
    }
  }
}

// ---- holds on the bins ----

int32_t count_bins_with_one_holder(const Bin* bin, int32_t& bins) {
  ++bins;
  int32_t good = bin->Npoint == 1 ? 1 : 0;
  if (bin->cut_dir >= 0) {
    good += count_bins_with_one_holder(bin->upper, bins);
    good += count_bins_with_one_holder(bin->lower, bins);
  }
  return good;
}

// When learning returns, every bin of the tree has exactly one holder (its
// parent, or the caller for the root) and nothing else is still alive;
// releasing the root frees everything.
TEST_F(Learning, TheReturnedTreeIsTheOnlyThingLeftAndReleasingItFreesAll) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int32_t> dims(1, 3), cuts(0, 3), sizes(1, 30), classes(1, 3), modes(1, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    Problem p;
    p.dim = dims(rng);
    for (int32_t d = 0; d < p.dim; ++d) p.max_cuts.push_back(static_cast<uint16_t>(cuts(rng)));
    const int32_t n = sizes(rng);
    const int32_t nb_c = classes(rng);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t d = 0; d < p.dim; ++d) p.coords.push_back(trial % 4 == 0 ? 0.25 * (rng() % 5) : unit(rng));
      p.labels.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(nb_c)));
      p.weights.push_back(unit(rng));
    }
    p.labels[0] = nb_c;  // NB_C, the largest label, sizes the pool's records
    p.mode = modes(rng);
    p.penalty = 1 + static_cast<int32_t>(rng() % (p.mode == 3 ? 4 : 3));
    p.pen_wt.assign(static_cast<std::size_t>(nb_c), 0.05);
    p.cst_pen = 0.02 * unit(rng);
    p.empty_pen = 0.02 * unit(rng);
    for (LearningPath path : kPaths) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", " + path_name(path));
      Learned run(p);
      BinPool& pool = run.pool;
      Bin* root = run.learn(path);
      int32_t bins = 0;
      EXPECT_EQ(count_bins_with_one_holder(root, bins), bins);
      EXPECT_EQ(pool.live(), static_cast<std::size_t>(bins));
      pool.release(root);
      EXPECT_EQ(pool.live(), 0u);
    }
  }
}

}  // namespace
