// SPDX-License-Identifier: GPL-3.0-or-later
// The plain dyadic cell: its order, its cell of a point, parent and sibling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/cells/cell.h"
#include "engine/failure.h"
#include "engine/settings.h"
#include "test_support.h"

namespace {

// Checks a dyadic cell, which holds for each dimension a resolution r and a position from 0 to 2^r
// - 1: first its order, then the step from coordinates to a cell, then the steps to parent and
// sibling. Expected cells are written out by hand through make_cell, so they do not depend on the
// conversion from a point. The order tests pin compare() to exactly -1, 0 or 1, and the parent and
// sibling tests then rely on a result of 0 as their test for equality. The fixture holds no state,
// so the tests can run in any order.
class CellTest : public ::testing::Test {};

// The dimension count comes from resolution alone, so position must have the same length. Nothing
// here checks that a position is below 2^r; callers must pass a pair that fits.
Cell make_cell(const std::vector<uint16_t>& resolution, const std::vector<uint16_t>& position) {
  Cell cell(static_cast<int32_t>(resolution.size()));
  cell.resolution = resolution;
  cell.position = position;
  return cell;
}

// ---- order ----

TEST_F(CellTest, OneDimensionOrdersByResolutionThenPosition) {
  std::vector<Cell> level3;
  for (uint16_t p = 0; p < 8; ++p) level3.push_back(make_cell({3}, {p}));
  // Only neighbours are compared, 0 with 1 up to 6 with 7. Both directions are checked, since a
  // compare() that is right one way could still be wrong when swapped.
  for (std::size_t i = 0; i + 1 < level3.size(); ++i) {
    EXPECT_EQ(level3[i].compare(level3[i + 1]), -1) << describe(level3[i]);
    EXPECT_EQ(level3[i + 1].compare(level3[i]), 1) << describe(level3[i]);
  }
  // Every resolution-3 cell, even the lowest, after every resolution-2 cell, even the highest.
  for (uint16_t p2 = 0; p2 < 4; ++p2) {
    const Cell coarse = make_cell({2}, {p2});
    for (const Cell& fine : level3) {
      EXPECT_EQ(fine.compare(coarse), 1) << describe(fine) << " vs " << describe(coarse);
      EXPECT_EQ(coarse.compare(fine), -1) << describe(coarse) << " vs " << describe(fine);
    }
  }
}

TEST_F(CellTest, EarlierDimensionsOutrankLaterOnes) {
  struct Case {
    Cell before, after;
  };
  // The second pair tells an interleaved order from one that compares all resolutions first: with
  // {1, 5} against {1, 0}, the latter would put the first cell after the second.
  const Case cases[] = {
      // Resolution along dimension 0 decides before anything in dimension 1.
      {make_cell({0, 5}, {0, 31}), make_cell({1, 0}, {0, 0})},
      // Position along dimension 0 decides before resolution along dimension 1.
      {make_cell({1, 5}, {0, 31}), make_cell({1, 0}, {1, 0})},
      // Equal along dimension 0: dimension 1 decides, resolution first.
      {make_cell({2, 1}, {3, 1}), make_cell({2, 2}, {3, 0})},
      {make_cell({2, 2}, {3, 0}), make_cell({2, 2}, {3, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.before) + " < " + describe(c.after));
    EXPECT_EQ(c.before.compare(c.after), -1);
    EXPECT_EQ(c.after.compare(c.before), 1);
  }
}

TEST_F(CellTest, EqualCellsCompareZeroBothWays) {
  const Cell a = make_cell({4, 0, 16}, {9, 0, 65535});
  const Cell b = make_cell({4, 0, 16}, {9, 0, 65535});
  EXPECT_EQ(a.compare(b), 0);
  EXPECT_EQ(b.compare(a), 0);
  EXPECT_EQ(a.compare(a), 0);
  // With no dimensions there is nothing to differ in, so two such cells must be equal.
  EXPECT_EQ(Cell(0).compare(Cell(0)), 0);
}

TEST_F(CellTest, CompareIsTheLexicographicOrderAndAntisymmetric) {
  // Checked against (resolution[0], position[0], resolution[1], ...) compared
  // as plain sequences; small ranges make equal and near-equal pairs common.
  std::mt19937 rng(20240611);
  // The resolution is drawn first because it bounds the position: resolution 2 allows 0 to 3,
  // resolution 0 only 0. Every generated cell is therefore a valid one.
  const auto random_cell = [&rng]() {
    Cell cell(3);
    for (std::size_t d = 0; d < 3; ++d) {
      cell.resolution[d] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 2)(rng));
      const int top = (1 << cell.resolution[d]) - 1;
      cell.position[d] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, top)(rng));
    }
    return cell;
  };
  // Resolution goes in before position for each dimension, so the vector's own lexicographic <
  // gives the expected order independently of compare().
  const auto sequence = [](const Cell& cell) {
    std::vector<int> seq;
    for (std::size_t d = 0; d < cell.position.size(); ++d) {
      seq.push_back(cell.resolution[d]);
      seq.push_back(cell.position[d]);
    }
    return seq;
  };
  int equal_pairs = 0;
  for (int i = 0; i < 5000; ++i) {
    const Cell a = random_cell();
    const Cell b = random_cell();
    const std::vector<int> sa = sequence(a), sb = sequence(b);
    const int expected = sa < sb ? -1 : (sb < sa ? 1 : 0);
    if (expected == 0) ++equal_pairs;
    ASSERT_EQ(a.compare(b), expected) << describe(a) << " vs " << describe(b);
    ASSERT_EQ(b.compare(a), -a.compare(b)) << describe(a) << " vs " << describe(b);
  }
  // Without equal pairs the loop would never test the 0 result. Two draws match in one dimension
  // with chance (1 + 1/2 + 1/4) / 9, about 0.19, so in all three about 37 times in 5000.
  EXPECT_GT(equal_pairs, 0) << "the sample should contain equal pairs";
}

TEST_F(CellTest, ComparesFullSixteenBitValuesUnsigned) {
  const Cell high = make_cell({16}, {65535});
  const Cell low = make_cell({16}, {32768});
  EXPECT_EQ(high.compare(low), 1);
  // The lowest position at resolution 16 still comes after the highest at resolution 15, because
  // resolution decides first.
  EXPECT_EQ(make_cell({16}, {0}).compare(make_cell({15}, {32767})), 1);
}

// ---- cell of a point ----

TEST_F(CellTest, CellOfAPointOnBoundaries) {
  struct Case {
    double coord;
    uint16_t resolution;
    uint16_t position;
  };
  std::vector<Case> cases;
  // Resolution 16 is the largest whose positions fit in uint16_t: its top cell is 65536 - 1 =
  // 65535.
  for (uint16_t r = 0; r <= 16; ++r) {
    cases.push_back({0.0, r, 0});
    // The cube is closed: 1.0 lies in the top cell.
    cases.push_back({1.0, r, static_cast<uint16_t>((1u << r) - 1)});
    // Resolution 0 has no cut at 0.5, and r - 1 would be a negative shift. At resolution 3 the
    // expected position is 1 << 2 = 4.
    if (r >= 1) cases.push_back({0.5, r, static_cast<uint16_t>(1u << (r - 1))});
  }
  // The expected position is the coordinate times 2^r, rounded down; the trailing numbers show the
  // product before rounding.
  const Case fixed[] = {
      {0.9, 3, 7},          // 7.2
      {0.4999999, 1, 0},    // just below the cut
      {0.25, 2, 1},         // on a cut: the upper cell
      {0.75, 2, 3},
      {0.7, 0, 0},
      {0.999999, 0, 0},
      {0.3, 4, 4},          // 4.8
      {0.999, 10, 1022},    // 1022.976
      {1.0 / 3.0, 16, 21845},
  };
  cases.insert(cases.end(), std::begin(fixed), std::end(fixed));
  for (const Case& c : cases) {
    SCOPED_TRACE("coordinate " + std::to_string(c.coord) + " at resolution " + std::to_string(c.resolution));
    Cell cell(1);
    cell.set_from_point(&c.coord, &c.resolution);
    EXPECT_EQ(cell.position[0], c.position);
    EXPECT_EQ(cell.resolution[0], c.resolution);
    // The free function must agree with the position that set_from_point() stores.
    EXPECT_EQ(dyadic_index(c.coord, c.resolution), c.position);
  }
}

TEST_F(CellTest, CellOfAPointTakesEachDimensionsOwnResolution) {
  const double coords[3] = {0.9, 0.5, 0.3};
  const uint16_t res[3] = {3, 0, 4};
  Cell cell(3);
  cell.position = {111, 222, 333};  // stale contents are overwritten
  cell.resolution = {9, 9, 9};
  cell.set_from_point(coords, res);
  // 0.9 * 8 = 7.2 gives 7, resolution 0 always gives 0, and 0.3 * 16 = 4.8 gives 4.
  EXPECT_EQ(cell.position, (std::vector<uint16_t>{7, 0, 4}));
  EXPECT_EQ(cell.resolution, (std::vector<uint16_t>{3, 0, 4}));
}

// ---- parent and sibling ----

TEST_F(CellTest, ParentAndSiblingAlongOneDimension) {
  // A parent drops the lowest bit of the position and a sibling flips it: 5 is 101 in binary, so
  // its parent is 10, or 2, and its sibling 100, or 4.
  const Cell five = make_cell({3}, {5});
  const Cell four = make_cell({3}, {4});
  const Cell expected_parent = make_cell({2}, {2});
  EXPECT_EQ(five.parent(0).compare(expected_parent), 0) << describe(five.parent(0));
  EXPECT_EQ(four.parent(0).compare(expected_parent), 0) << describe(four.parent(0));
  EXPECT_EQ(five.sibling(0).compare(four), 0);
  EXPECT_EQ(four.sibling(0).compare(five), 0);
  EXPECT_EQ(five.sibling(0).sibling(0).compare(five), 0);
  // The shift is unsigned and keeps all 16 bits.
  const Cell top = make_cell({16}, {65535});
  EXPECT_EQ(top.parent(0).compare(make_cell({15}, {32767})), 0);
  EXPECT_EQ(top.sibling(0).compare(make_cell({16}, {65534})), 0);
  EXPECT_EQ(make_cell({1}, {1}).parent(0).compare(make_cell({0}, {0})), 0);
}

TEST_F(CellTest, ParentAndSiblingLeaveOtherDimensionsAlone) {
  // Position 3 has parent 1 and sibling 2, position 5 has 2 and 4, and position 0 has 0 and 1.
  // Entry d of each table changes dimension d only.
  const Cell cell = make_cell({2, 3, 1}, {3, 5, 0});
  const Cell parents[3] = {make_cell({1, 3, 1}, {1, 5, 0}), make_cell({2, 2, 1}, {3, 2, 0}),
                           make_cell({2, 3, 0}, {3, 5, 0})};
  const Cell siblings[3] = {make_cell({2, 3, 1}, {2, 5, 0}), make_cell({2, 3, 1}, {3, 4, 0}),
                            make_cell({2, 3, 1}, {3, 5, 1})};
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE("dimension " + std::to_string(d));
    const Cell parent = cell.parent(d);
    const Cell sibling = cell.sibling(d);
    EXPECT_EQ(parent.compare(parents[d]), 0) << describe(parent);
    EXPECT_EQ(sibling.compare(siblings[d]), 0) << describe(sibling);
    // Both halves of a split must lead back to the same parent.
    EXPECT_EQ(sibling.parent(d).compare(parent), 0);
  }
  EXPECT_EQ(cell.compare(make_cell({2, 3, 1}, {3, 5, 0})), 0) << "the cell itself is unchanged";
}

TEST_F(CellTest, ParentOfAResolutionZeroCellFails) {
  const Cell cell = make_cell({0, 3}, {0, 5});
  const char message[] = "Asked for parent of resolution 0 cell\n";
  // These starting values make both checks below fail if parent() returns without throwing.
  std::string caught;
  bool internal = false;
  try {
    (void)cell.parent(0);
  } catch (const Failure& failure) {
    caught = failure.what();
    internal = failure.internal();
  }
  EXPECT_TRUE(internal);
  EXPECT_EQ(caught, message);
  // Along the other dimension the same cell has a parent.
  EXPECT_EQ(cell.parent(1).compare(make_cell({0, 2}, {0, 2})), 0);
}

}  // namespace
