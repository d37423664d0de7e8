// SPDX-License-Identifier: GPL-3.0-or-later
// The cell dictionary: the exact shape that insertion and rebalancing give,
// the pre-order listing, lookups, and the count check of a listing. The same
// cases run on dictionaries of plain cells and of packed keys, whose trees
// must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cells/cell.h"
#include "engine/cells/dictionary.h"
#include "engine/cells/packed_key.h"
#include "engine/cells/rank_tree.h"
#include "engine/failure.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"

namespace {

// Keys k0 < k1 < ... < k9: DIM 1, resolution 4, positions 0..9.
struct CellKeyCodec {
  using Key = Cell;
  static constexpr const char* kName = "PlainCells";
  static Key make(int i) {
    Cell cell(1);
    cell.resolution[0] = 4;
    cell.position[0] = static_cast<uint16_t>(i);
    return cell;
  }
  static int index(const Key& key) { return key.position[0]; }
};

// The same keys packed for max_cuts {4}: one 5-bit field at the top of the
// word holding 2^4 + position.
struct PackedKeyCodec {
  using Key = PackedKey<1>;
  static constexpr const char* kName = "PackedKeys";
  static constexpr int kShift = 59;
  static Key make(int i) { return Key{{(uint64_t{16} + static_cast<uint64_t>(i)) << kShift}}; }
  static int index(const Key& key) { return static_cast<int>(key.w[0] >> kShift) - 16; }
};

template <class D, class C>
struct Setup {
  using Dict = D;
  using Codec = C;
};

template <class S>
class DictionaryTest : public ::testing::Test {
 protected:
  using TheDict = typename S::Dict;
  using TheCodec = typename S::Codec;
  using TheKey = typename TheCodec::Key;
  using TheEntry = DictEntry<TheKey>;

  // Inserts k_i for each i of the sequence the way learning does: a new entry
  // (null bin) gets the bin of k_i; a repeated key must deliver the entry
  // made the first time, bin and all.
  void insert_all(const std::vector<int>& sequence) {
    for (int i : sequence) {
      SCOPED_TRACE("inserting k" + std::to_string(i));
      TheEntry* entry = dict.insert_or_find(TheCodec::make(i));
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(TheCodec::index(entry->cell), i);
      const auto slot = static_cast<std::size_t>(i);
      if (entry->bin == nullptr) {
        ASSERT_EQ(first[slot], nullptr) << "a second entry for the same key";
        entry->bin = &bins[slot];
        first[slot] = entry;
        ++created;
      } else {
        EXPECT_EQ(entry, first[slot]);
        EXPECT_EQ(entry->bin, &bins[slot]);
      }
    }
  }

  std::vector<int> listed() const {
    std::vector<int> indices;
    for (const TheEntry* entry : dict.list(created)) indices.push_back(TheCodec::index(entry->cell));
    return indices;
  }

  std::vector<int> listed_balances() const {
    std::vector<int> balances;
    for (const TheEntry* entry : dict.list(created)) balances.push_back(entry->balance);
    return balances;
  }

  TheDict dict;
  std::array<Bin, 10> bins{};
  std::array<TheEntry*, 10> first{};
  int32_t created = 0;
};

using Setups = ::testing::Types<Setup<Dictionary<Cell>, CellKeyCodec>,
                                Setup<Dictionary<PackedKey<1>>, PackedKeyCodec>>;
// Names each setup in the test names. It also fills the macro's variadic
// argument, which C++17 does not allow to be left out.
struct SetupName {
  template <class S>
  static std::string GetName(int) {
    return S::Codec::kName;
  }
};
TYPED_TEST_SUITE(DictionaryTest, Setups, SetupName);

// Shapes worked out by hand from the insertion and rotation rules.
struct ShapeCase {
  const char* what;
  std::vector<int> sequence;
  int root;
  std::vector<int> listing;   // pre-order
  std::vector<int> balances;  // of the entries in listing order
  std::vector<int> flags;     // height flag returned at the top for each insertion
};

const std::vector<ShapeCase>& shape_cases() {
  static const std::vector<ShapeCase> cases = {
      {"ascending k0..k6", {0, 1, 2, 3, 4, 5, 6}, 3, {3, 1, 0, 2, 5, 4, 6}, {0, 0, 0, 0, 0, 0, 0},
       {1, 1, 0, 1, 0, 0, 0}},
      {"descending k6..k0", {6, 5, 4, 3, 2, 1, 0}, 3, {3, 1, 0, 2, 5, 4, 6}, {0, 0, 0, 0, 0, 0, 0},
       {1, 1, 0, 1, 0, 0, 0}},
      {"k0..k3", {0, 1, 2, 3}, 1, {1, 0, 2, 3}, {1, 0, 1, 0}, {1, 1, 0, 1}},
      {"k3..k0", {3, 2, 1, 0}, 2, {2, 1, 0, 3}, {-1, -1, 0, 0}, {1, 1, 0, 1}},
      {"double rotation at the root", {5, 2, 8, 1, 3, 4}, 3, {3, 2, 1, 5, 4, 8}, {0, -1, 0, 0, 0, 0},
       {1, 1, 0, 1, 0, 0}},
      {"mirrored double rotation", {5, 2, 8, 7, 9, 6}, 7, {7, 5, 2, 6, 8, 9}, {0, 0, 0, 0, 1, 0},
       {1, 1, 0, 1, 0, 0}},
      // The inner grandchild leaning the other way: the old root, not the child,
      // keeps a nonzero balance.
      {"double rotation, inner grandchild left-heavy", {6, 2, 8, 0, 4, 3}, 4, {4, 2, 0, 3, 6, 8},
       {0, 0, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0}},
      {"mirrored, inner grandchild right-heavy", {3, 1, 7, 9, 5, 6}, 5, {5, 3, 1, 7, 6, 9},
       {0, -1, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0}},
      {"k2, k0, k1", {2, 0, 1}, 1, {1, 0, 2}, {0, 0, 0}, {1, 1, 0}},
      {"k0, k2, k1", {0, 2, 1}, 1, {1, 0, 2}, {0, 0, 0}, {1, 1, 0}},
      {"one entry", {4}, 4, {4}, {0}, {1}},
      {"duplicates change nothing", {0, 1, 2, 3, 4, 5, 6, 3, 0, 6, 6}, 3, {3, 1, 0, 2, 5, 4, 6},
       {0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  return cases;
}

TYPED_TEST(DictionaryTest, ShapesAndListingsFollowTheRotationRules) {
  for (const ShapeCase& c : shape_cases()) {
    SCOPED_TRACE(c.what);
    this->dict = typename TestFixture::TheDict();
    this->first.fill(nullptr);
    this->created = 0;
    this->insert_all(c.sequence);
    ASSERT_NE(this->dict.root(), nullptr);
    EXPECT_EQ(TestFixture::TheCodec::index(this->dict.root()->cell), c.root);
    EXPECT_EQ(this->listed(), c.listing);
    EXPECT_EQ(this->listed_balances(), c.balances);
    EXPECT_EQ(static_cast<std::size_t>(this->created), c.listing.size());
    EXPECT_EQ(this->dict.size(), c.listing.size());
  }
}

TYPED_TEST(DictionaryTest, HeightFlagsReturnedAtTheTop) {
  // The flag is internal to the recursion; the free insert_or_find shows it.
  using Key = typename TestFixture::TheKey;
  using Codec = typename TestFixture::TheCodec;
  for (const ShapeCase& c : shape_cases()) {
    SCOPED_TRACE(c.what);
    DictEntry<Key>* root = nullptr;
    Arena<DictEntry<Key>> arena;
    std::vector<int> flags;
    for (int i : c.sequence) {
      DictEntry<Key>* found = nullptr;
      flags.push_back(insert_or_find(&root, Codec::make(i), found, arena));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(Codec::index(found->cell), i);
    }
    EXPECT_EQ(flags, c.flags);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Codec::index(root->cell), c.root);
  }
}

TYPED_TEST(DictionaryTest, ThreeKeysEndBalancedUnderTheMiddleOne) {
  const std::vector<int> sequences[] = {{2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {0, 1, 2}, {2, 1, 0}};
  using Codec = typename TestFixture::TheCodec;
  for (const std::vector<int>& sequence : sequences) {
    SCOPED_TRACE("k" + std::to_string(sequence[0]) + ", k" + std::to_string(sequence[1]) + ", k" +
                 std::to_string(sequence[2]));
    this->dict = typename TestFixture::TheDict();
    this->first.fill(nullptr);
    this->created = 0;
    this->insert_all(sequence);
    const auto* root = this->dict.root();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->left, nullptr);
    ASSERT_NE(root->right, nullptr);
    EXPECT_EQ(Codec::index(root->cell), 1);
    EXPECT_EQ(Codec::index(root->left->cell), 0);
    EXPECT_EQ(Codec::index(root->right->cell), 2);
    EXPECT_EQ(root->balance, 0);
    EXPECT_EQ(root->left->balance, 0);
    EXPECT_EQ(root->right->balance, 0);
    EXPECT_EQ(root->left->left, nullptr);
    EXPECT_EQ(root->left->right, nullptr);
    EXPECT_EQ(root->right->left, nullptr);
    EXPECT_EQ(root->right->right, nullptr);
  }
}

TYPED_TEST(DictionaryTest, ADuplicateLeavesLinksAndBalancesUnchanged) {
  using Entry = typename TestFixture::TheEntry;
  this->insert_all({5, 2, 8, 1, 3, 9});
  struct Links {
    const Entry* left;
    const Entry* right;
    int balance;
    bool operator==(const Links& o) const { return left == o.left && right == o.right && balance == o.balance; }
  };
  const auto snapshot = [this]() {
    std::vector<Links> links;
    for (uint32_t i = 0; i < this->dict.size(); ++i) {
      const Entry& e = this->dict.entry(i);
      links.push_back({e.left, e.right, e.balance});
    }
    return links;
  };
  const std::vector<Links> before = snapshot();
  const Entry* root = this->dict.root();
  for (int i : {5, 2, 8, 1, 3, 9}) {
    SCOPED_TRACE("again k" + std::to_string(i));
    this->insert_all({i});
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(this->dict.root(), root);
  }
  EXPECT_EQ(this->created, 6);
  EXPECT_EQ(this->dict.size(), 6u);
}

TYPED_TEST(DictionaryTest, FindReturnsTheEntryOrNull) {
  using Codec = typename TestFixture::TheCodec;
  EXPECT_EQ(this->dict.find(Codec::make(0)), nullptr) << "empty dictionary";
  this->insert_all({4, 0, 8, 2, 6});
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("k" + std::to_string(i));
    const auto* entry = this->dict.find(Codec::make(i));
    if (i % 2 == 0 && i <= 8) {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry, this->first[static_cast<std::size_t>(i)]);
      EXPECT_EQ(entry->bin, &this->bins[static_cast<std::size_t>(i)]);
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
}

TYPED_TEST(DictionaryTest, TheEntryKeepsItsOwnCopyOfTheKey) {
  using Codec = typename TestFixture::TheCodec;
  using Key = typename TestFixture::TheKey;
  typename TestFixture::TheEntry* entry = nullptr;
  {
    Key key = Codec::make(3);
    entry = this->dict.insert_or_find(key);
    key = Codec::make(7);  // change the caller's key, then let it go
  }
  EXPECT_EQ(Codec::index(entry->cell), 3);
  EXPECT_EQ(this->dict.find(Codec::make(3)), entry);
  EXPECT_EQ(this->dict.find(Codec::make(7)), nullptr);
}

TYPED_TEST(DictionaryTest, OneEntryListsAsItself) {
  this->insert_all({6});
  const auto listing = this->dict.list(1);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0], this->first[6]);
  EXPECT_EQ(listing[0], this->dict.root());
}

TYPED_TEST(DictionaryTest, AnEmptyDictionaryListsAsNothing) {
  EXPECT_TRUE(this->dict.list(0).empty());
  EXPECT_EQ(this->dict.root(), nullptr);
}

TYPED_TEST(DictionaryTest, AListingWithTheWrongCountFails) {
  this->insert_all({0, 1, 2, 3, 4});
  const struct {
    const char* what;
    int32_t count;
  } cases[] = {{"one too many", 6}, {"one too few", 4}, {"none", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string caught;
    bool internal = false;
    try {
      (void)this->dict.list(c.count);
    } catch (const Failure& failure) {
      caught = failure.what();
      internal = failure.internal();
    }
    EXPECT_TRUE(internal);
    EXPECT_EQ(caught, "Uh-Oh\n");
  }
  // An empty dictionary expected to hold one entry.
  typename TestFixture::TheDict empty;
  std::string caught;
  bool internal = false;
  try {
    (void)empty.list(1);
  } catch (const Failure& failure) {
    caught = failure.what();
    internal = failure.internal();
  }
  EXPECT_TRUE(internal);
  EXPECT_EQ(caught, "Uh-Oh\n");
}

// ---- large random dictionaries ----

// A cell of DIM 2 as the tuple that orders it.
using Tuple = std::array<int, 4>;  // r0, p0, r1, p1

Cell cell_of(const Tuple& t) {
  Cell cell(2);
  cell.resolution = {static_cast<uint16_t>(t[0]), static_cast<uint16_t>(t[2])};
  cell.position = {static_cast<uint16_t>(t[1]), static_cast<uint16_t>(t[3])};
  return cell;
}
Tuple tuple_of(const Cell& cell) { return {cell.resolution[0], cell.position[0], cell.resolution[1], cell.position[1]}; }

// Packed for max_cuts {7, 7}: 8-bit fields at shifts 56 and 48.
PackedKey<1> packed_of(const Tuple& t) {
  const uint64_t code0 = (uint64_t{1} << t[0]) | static_cast<uint64_t>(t[1]);
  const uint64_t code1 = (uint64_t{1} << t[2]) | static_cast<uint64_t>(t[3]);
  return PackedKey<1>{{(code0 << 56) | (code1 << 48)}};
}
Tuple tuple_of(const PackedKey<1>& key) {
  Tuple t{};
  for (int f = 0; f < 2; ++f) {
    const uint64_t code = (key.w[0] >> (56 - 8 * f)) & 0xff;
    int r = 0;
    while ((code >> (r + 1)) != 0) ++r;
    t[static_cast<std::size_t>(2 * f)] = r;
    t[static_cast<std::size_t>(2 * f + 1)] = static_cast<int>(code - (uint64_t{1} << r));
  }
  return t;
}

// Checks the AVL invariants below entry; returns the subtree's height and
// appends its keys in order.
template <class Key>
int check_avl(const DictEntry<Key>* entry, std::vector<Tuple>& in_order, bool& ok) {
  if (entry == nullptr) return 0;
  const int left = check_avl(entry->left, in_order, ok);
  in_order.push_back(tuple_of(entry->cell));
  const int right = check_avl(entry->right, in_order, ok);
  if (entry->balance != right - left || entry->balance < -1 || entry->balance > 1) {
    ok = false;
    ADD_FAILURE() << "balance " << entry->balance << " over heights " << left << " and " << right;
  }
  return 1 + std::max(left, right);
}

template <class Dict, class MakeKey>
std::vector<Tuple> build_and_check(const std::vector<Tuple>& sequence, const std::set<Tuple>& distinct,
                                   MakeKey make_key) {
  Dict dict;
  int32_t created = 0;
  for (const Tuple& t : sequence) {
    auto* entry = dict.insert_or_find(make_key(t));
    if (entry->bin == nullptr) {
      static Bin mark;  // the bin itself plays no part here
      entry->bin = &mark;
      ++created;
    }
    EXPECT_EQ(tuple_of(entry->cell), t);
  }
  EXPECT_EQ(static_cast<std::size_t>(created), distinct.size());

  std::vector<Tuple> in_order;
  bool ok = true;
  const int height = check_avl(dict.root(), in_order, ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::equal(in_order.begin(), in_order.end(), distinct.begin(), distinct.end()))
      << "the in-order walk is the sorted set of keys";
  const double n = static_cast<double>(distinct.size());
  EXPECT_LE(height, 1.4405 * std::log2(n + 2) - 0.3277) << "AVL height bound";

  // Every distinct key is found; keys outside the set are not.
  for (const Tuple& t : distinct) {
    const auto* entry = dict.find(make_key(t));
    EXPECT_TRUE(entry != nullptr && tuple_of(entry->cell) == t);
  }
  EXPECT_EQ(dict.find(make_key({7, 127, 7, 127})), nullptr);

  std::vector<Tuple> listing;
  for (const auto* entry : dict.list(created)) listing.push_back(tuple_of(entry->cell));
  return listing;
}

// The keys' ranks inserted into a RankTree in the order the keys first
// arrive (how packed learning shapes its levels): its listing must be that
// of inserting the keys themselves. A pre-order listing of a search tree
// fixes the whole tree.
std::vector<Tuple> build_by_ranks(const std::vector<Tuple>& sequence, const std::set<Tuple>& distinct) {
  const std::vector<Tuple> sorted(distinct.begin(), distinct.end());
  RankTree shape(sorted.size());
  std::set<Tuple> seen;
  for (const Tuple& t : sequence) {
    if (seen.insert(t).second) {
      shape.insert(static_cast<RankTree::Link>(std::lower_bound(sorted.begin(), sorted.end(), t) - sorted.begin()));
    }
  }
  const std::vector<uint32_t> place = shape.listing_positions();
  std::vector<Tuple> listing(sorted.size());
  for (std::size_t r = 0; r < sorted.size(); ++r) {
    if (place[r] >= listing.size()) {
      ADD_FAILURE() << "rank " << r << " has no place in the listing";
      return {};
    }
    listing[place[r]] = sorted[r];
  }
  return listing;
}

TEST(DictionaryRandom, LargeDictionariesStayAvlAndAgreeAcrossKeyForms) {
  std::mt19937 rng(123457);
  // A pool of 9000 random cells (resolutions 0..7, some repeated), drawn
  // 20000 times: many keys arrive more than once. (7, 127, 7, 127) is kept
  // out of the pool to serve as an absent key.
  std::vector<Tuple> pool;
  while (pool.size() < 9000) {
    Tuple t{};
    for (int d = 0; d < 2; ++d) {
      const int r = std::uniform_int_distribution<int>(0, 7)(rng);
      t[static_cast<std::size_t>(2 * d)] = r;
      t[static_cast<std::size_t>(2 * d + 1)] = std::uniform_int_distribution<int>(0, (1 << r) - 1)(rng);
    }
    if (t != Tuple{7, 127, 7, 127}) pool.push_back(t);
  }
  std::vector<Tuple> sequence;
  std::set<Tuple> distinct;
  std::uniform_int_distribution<std::size_t> any(0, pool.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    sequence.push_back(pool[any(rng)]);
    distinct.insert(sequence.back());
  }
  ASSERT_LT(distinct.size(), sequence.size());

  // As drawn, then increasing and decreasing: a search for the neighbour
  // of a new rank then always runs to the far end of the ranks present.
  const char* const orders[] = {"as drawn", "increasing", "decreasing"};
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(orders[pass]);
    if (pass == 1) std::sort(sequence.begin(), sequence.end());
    if (pass == 2) std::reverse(sequence.begin(), sequence.end());
    const auto plain = build_and_check<Dictionary<Cell>>(sequence, distinct, cell_of);
    const auto packed = build_and_check<Dictionary<PackedKey<1>>>(sequence, distinct, packed_of);
    const auto by_ranks = build_by_ranks(sequence, distinct);
    ASSERT_EQ(plain.size(), distinct.size());
    EXPECT_TRUE(plain == packed) << "packed keys must give the same tree as cells";
    EXPECT_TRUE(plain == by_ranks) << "a tree shaped by ranks must be the tree of the keys";
  }
}

}  // namespace
