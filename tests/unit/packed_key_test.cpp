// SPDX-License-Identifier: GPL-3.0-or-later
// Packed cell keys against plain cells: the same order, the same parent and
// sibling, the same tests for coarsening and parity. The packed fields are
// read back in the test straight from the layout's word, shift and width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/cells/cell.h"
#include "engine/cells/packed_key.h"
#include "engine/settings.h"
#include "test_support.h"

namespace {

std::string describe(const std::vector<uint16_t>& max_cuts) {
  std::string text = "max_cuts {";
  for (std::size_t d = 0; d < max_cuts.size(); ++d) {
    if (d > 0) text += ",";
    text += std::to_string(max_cuts[d]);
  }
  return text + "}";
}

int sign(int v) { return (v > 0) - (v < 0); }

// The cell a packed key stands for: each field holds 2^r + p in finest + 1
// bits; dimensions without a field are at resolution 0.
template <int W>
Cell decode(const PackedKey<W>& key, const KeyLayout& layout, std::size_t dim) {
  Cell cell(static_cast<int32_t>(dim));
  for (std::size_t d = 0; d < dim; ++d) cell.resolution[d] = cell.position[d] = 0;
  for (const KeyField& field : layout.fields()) {
    const uint64_t mask = (uint64_t{1} << (field.finest + 1)) - 1;
    const uint64_t code = (key.w[field.word] >> field.shift) & mask;
    int r = 0;
    while ((code >> (r + 1)) != 0) ++r;
    const auto d = static_cast<std::size_t>(field.dim);
    cell.resolution[d] = static_cast<uint16_t>(r);
    cell.position[d] = static_cast<uint16_t>(code - (uint64_t{1} << r));
  }
  return cell;
}

// The packed key of a cell, built field by field.
template <int W>
PackedKey<W> encode(const Cell& cell, const KeyLayout& layout) {
  PackedKey<W> key{};
  for (const KeyField& field : layout.fields()) {
    const auto d = static_cast<std::size_t>(field.dim);
    const uint64_t code = (uint64_t{1} << cell.resolution[d]) | cell.position[d];
    key.w[field.word] |= code << field.shift;
  }
  return key;
}

template <int W>
std::string words(const PackedKey<W>& key) {
  std::string text;
  for (int i = 0; i < W; ++i) text += std::to_string(key.w[i]) + " ";
  return text;
}

// ---- the layout ----

TEST(KeyLayout, PlacesFieldsFromTheTopBitDownAndNeverAcrossWords) {
  struct Case {
    std::vector<uint16_t> max_cuts;
    int32_t words;
    std::vector<KeyField> fields;  // dim, word, shift, finest
  };
  const Case cases[] = {
      {{}, 1, {}},
      {{0, 0}, 1, {}},
      {{4}, 1, {{0, 0, 59, 4}}},
      {{0, 5, 0, 3}, 1, {{1, 0, 58, 5}, {3, 0, 54, 3}}},
      // 17 + 17 + 17 = 51 bits; a fourth 17-bit field starts word 1.
      {{16, 16, 16, 16}, 2, {{0, 0, 47, 16}, {1, 0, 30, 16}, {2, 0, 13, 16}, {3, 1, 47, 16}}},
      // 13 free bits after three 17-bit fields: a 13-bit field still fits, 14 does not.
      {{16, 16, 16, 12}, 1, {{0, 0, 47, 16}, {1, 0, 30, 16}, {2, 0, 13, 16}, {3, 0, 0, 12}}},
      {{16, 16, 16, 13}, 2, {{0, 0, 47, 16}, {1, 0, 30, 16}, {2, 0, 13, 16}, {3, 1, 50, 13}}},
      {{16, 16, 16, 16, 16, 16, 16}, 3,
       {{0, 0, 47, 16}, {1, 0, 30, 16}, {2, 0, 13, 16}, {3, 1, 47, 16}, {4, 1, 30, 16}, {5, 1, 13, 16},
        {6, 2, 47, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.max_cuts));
    const KeyLayout layout(c.max_cuts);
    EXPECT_EQ(layout.words(), c.words);
    ASSERT_EQ(layout.fields().size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      SCOPED_TRACE("field " + std::to_string(i));
      EXPECT_EQ(layout.fields()[i].dim, c.fields[i].dim);
      EXPECT_EQ(layout.fields()[i].word, c.fields[i].word);
      EXPECT_EQ(layout.fields()[i].shift, c.fields[i].shift);
      EXPECT_EQ(layout.fields()[i].finest, c.fields[i].finest);
    }
  }
}

// Layouts to check against plain cells: fixed ones that need 1 to 4 words
// (17-bit fields fit three to a word, so 4 words take more than 9 of them),
// then random ones with DIM 1..8 and max_cuts entries 0..16.
std::vector<std::vector<uint16_t>> layouts_to_check() {
  std::vector<std::vector<uint16_t>> layouts = {
      {3},
      {0, 2, 0},
      {16},
      {16, 16, 16, 16},                                  // 2 words
      {16, 16, 16, 13},                                  // 2 words, a field at shift 50
      {16, 16, 16, 16, 16, 16, 16},                      // 3 words
      {16, 16, 16, 16, 16, 16, 16, 16},                  // 3 words
      {16, 16, 16, 16, 16, 16, 16, 16, 16, 16},          // 4 words
      {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},  // 4 words, all full
  };
  std::mt19937 rng(77);
  for (int i = 0; i < 60; ++i) {
    const int dim = std::uniform_int_distribution<int>(1, 8)(rng);
    std::vector<uint16_t> max_cuts;
    for (int d = 0; d < dim; ++d) {
      // Zeros and 16s more often than their share: they are the edges.
      const int pick = std::uniform_int_distribution<int>(0, 20)(rng);
      max_cuts.push_back(static_cast<uint16_t>(pick <= 2 ? 0 : (pick >= 18 ? 16 : pick - 2)));
    }
    layouts.push_back(max_cuts);
  }
  return layouts;
}

// Random points, exact boundaries among them, each followed down a random
// chain of parent steps to the whole cube; along the way the finest key and
// every query of PackedKeys<W> are checked against CellKeys, and every cell
// met is kept for the pairwise order check.
template <int W>
void check_against_cells(const std::vector<uint16_t>& max_cuts, std::mt19937& rng) {
  const std::size_t dim = max_cuts.size();
  const KeyLayout layout(max_cuts);
  ASSERT_EQ(layout.words(), W);
  const PackedKeys<W> packed(layout);
  const CellKeys plain(max_cuts);
  ASSERT_EQ(static_cast<std::size_t>(packed.field_count()), layout.fields().size());

  std::vector<Cell> cells;
  std::vector<PackedKey<W>> keys;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double boundaries[] = {0.0, 1.0, 0.5, 0.25, 0.75};
  for (int point = 0; point < 40; ++point) {
    std::vector<double> coords(dim);
    for (double& x : coords) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
      x = pick < 5 ? boundaries[pick] : unit(rng);
    }
    Cell cell = plain.finest(coords.data());
    PackedKey<W> key = packed.finest(coords.data());
    SCOPED_TRACE("point " + std::to_string(point) + ", finest " + describe(cell));
    ASSERT_TRUE(equal(key, encode<W>(cell, layout))) << words(key);
    ASSERT_EQ(decode(key, layout, dim).compare(cell), 0);

    while (true) {
      cells.push_back(cell);
      keys.push_back(key);
      std::vector<int32_t> coarsenable;  // field indices
      for (int32_t f = 0; f < packed.field_count(); ++f) {
        const int32_t d = packed.dimension(f);
        ASSERT_EQ(d, layout.fields()[static_cast<std::size_t>(f)].dim);
        ASSERT_EQ(packed.can_coarsen(key, f), plain.can_coarsen(cell, d)) << describe(cell) << " field " << f;
        if (!plain.can_coarsen(cell, d)) continue;
        coarsenable.push_back(f);
        ASSERT_EQ(packed.is_odd(key, f), plain.is_odd(cell, d)) << describe(cell) << " field " << f;
      }
      if (coarsenable.empty()) break;
      const int32_t f = coarsenable[std::uniform_int_distribution<std::size_t>(0, coarsenable.size() - 1)(rng)];
      cell = plain.parent(cell, packed.dimension(f));
      key = encode<W>(cell, layout);
      ASSERT_EQ(decode(key, layout, dim).compare(cell), 0) << describe(cell) << ": " << words(key);
    }
  }

  // Neighbours in the plain order are the pairs hardest to tell apart (and,
  // since every chain ends at the whole cube, many are equal); random pairs
  // cover the rest.
  const auto check_pair = [&](std::size_t i, std::size_t j) {
    const int expected = cells[i].compare(cells[j]);
    EXPECT_EQ(sign(compare(keys[i], keys[j])), expected) << describe(cells[i]) << " vs " << describe(cells[j]);
    EXPECT_EQ(equal(keys[i], keys[j]), expected == 0) << describe(cells[i]) << " vs " << describe(cells[j]);
    return expected == 0;
  };
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return cells[a].compare(cells[b]) < 0; });
  std::size_t equal_neighbours = 0;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    if (check_pair(order[i], order[i + 1])) ++equal_neighbours;
    check_pair(order[i + 1], order[i]);
    check_pair(order[i], order[i]);
  }
  EXPECT_GT(equal_neighbours, 0u);
  std::uniform_int_distribution<std::size_t> any(0, cells.size() - 1);
  for (int i = 0; i < 2000; ++i) check_pair(any(rng), any(rng));
}

TEST(PackedKeys, AgreeWithPlainCells) {
  std::mt19937 rng(4242);
  for (const std::vector<uint16_t>& max_cuts : layouts_to_check()) {
    SCOPED_TRACE(describe(max_cuts));
    switch (KeyLayout(max_cuts).words()) {
      case 1:
        check_against_cells<1>(max_cuts, rng);
        break;
      case 2:
        check_against_cells<2>(max_cuts, rng);
        break;
      case 3:
        check_against_cells<3>(max_cuts, rng);
        break;
      case 4:
        check_against_cells<4>(max_cuts, rng);
        break;
      default:
        FAIL() << "no layout here needs more than 4 words";
    }
  }
}

}  // namespace
