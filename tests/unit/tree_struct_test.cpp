// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's tree struct: what tree_to_struct writes reads back the same,
// and a struct that is not a tree is refused, before anything is read, with
// a message naming the field.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "toolbox_mex/toolbox_error.h"
#include "toolbox_mex/tree_struct.h"

namespace {

using Fields = std::map<std::string, host::Array>;

// Two features, two classes, five nodes in pre-order: the root cut along x1,
// its lower half a leaf, its upper half cut along x2 into two leaves.
Fields valid_fields() {
  // Matrix data is listed column by column, as MATLAB stores it, so in a 5 x 2 field the first
  // five numbers are column 1. Node numbers and features count from 1 here, and 0 means a leaf or
  // no child.
  Fields f;
  f["CutFeature"] = host::matrix(5, 1, {1, 0, 2, 0, 0});
  // Column 1 holds lower children and column 2 upper ones: node 1 has children 2 and 3, node 3 has
  // 4 and 5. Pre-order puts a lower child right after its parent.
  f["Children"] = host::matrix(5, 2, {2, 0, 4, 0, 0, 3, 0, 5, 0, 0});
  // Each cell is a row of corners taken across both fields. Node 4 has lower corner (0.5, 0) and
  // upper corner (1, 0.5), so it is the lower half of node 3's cell along feature 2.
  f["CellLower"] = host::matrix(5, 2, {0, 0, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0.5});
  f["CellUpper"] = host::matrix(5, 2, {1, 0.5, 1, 1, 1, 1, 1, 1, 0.5, 1});
  // Labels count classes from 0. Node 4 holds no points in either class and carries -1 instead of
  // a class.
  f["Label"] = host::matrix(5, 1, {0, 0, 1, -1, 1});
  f["ClassCounts"] = host::matrix(5, 2, {3, 3, 0, 0, 0, 2, 0, 2, 0, 2});
  f["ClassWeights"] = host::matrix(5, 2, {0.6, 0.6, 0, 0, 0, 0.4, 0, 0.4, 0, 0.4});
  f["Cost"] = host::matrix(5, 1, {0.1, 0.05, 0.05, 0.02, 0.03});
  f["NumLeaves"] = host::scalar(3);
  f["Depth"] = host::scalar(2);
  return f;
}

// Takes the map by value so the arrays can be moved out of it. The fields end up in the map's
// alphabetical order, whereas chain lists them in another order; the reader has to accept both.
host::Array as_struct(Fields fields) {
  std::vector<std::pair<std::string, host::Array>> list;
  // The key of a map entry is const and gets copied; only the array is moved.
  for (auto& field : fields) list.emplace_back(field.first, std::move(field.second));
  return host::structure(std::move(list));
}

// The message tree_from_struct fails with; empty when it accepts the struct.
std::string refusal(const mxArray* value) {
  try {
    tree_from_struct(value);
  } catch (const ToolboxError& error) {
    // A non-fatal check: with a wrong identifier the test fails, but the message is still returned
    // for the caller to compare. An exception of another type is not caught here and fails the
    // test by itself.
    EXPECT_STREQ(error.id(), "zelkor:zelkor_mex:badTree");
    return error.what();
  }
  // Every expected refusal starts with "invalid tree: ", so an empty string cannot be mistaken for
  // one.
  return "";
}

// Flattens a real double array in storage order. The shape is lost, which is why the round trip
// compares rows and columns separately.
std::vector<double> values_of(const mxArray* array) {
  return std::vector<double>(mxGetPr(array), mxGetPr(array) + mxGetNumberOfElements(array));
}

TEST(TreeStruct, ReadsTheTreeAndWritesTheSameStructBack) {
  // Has to outlive the test body, since mxGetField further down returns pointers into this struct
  // rather than copies.
  const host::Array original = as_struct(valid_fields());
  const CheckedTree checked = tree_from_struct(original.get());
  const Tree& tree = checked.tree;
  EXPECT_EQ(checked.dim, 2);
  EXPECT_EQ(checked.nb_classes, 2);
  EXPECT_EQ(tree.class_of, (std::vector<int32_t>{0, 1, 2}));
  // Only the members compared below. In memory, nodes and features count from 0 with -1 for none,
  // while class labels move up by one: struct label 0 becomes 1, and -1 stays -1.
  struct Node {
    int32_t cut_dir, lower, upper, label, nb_leaves;
    double volume, ctr;
  };
  // Leaf count and volume per node are not fields of the struct, so they check what the reader
  // derives. Node 4 spans 0.5 to 1 and 0 to 0.5, giving 0.5 * 0.5 = 0.25; node 3 has 2 leaves, the
  // root 3.
  const Node expected[] = {{0, 1, 2, 1, 3, 1.0, 0.1},     {-1, -1, -1, 1, 1, 0.5, 0.05},
                           {1, 3, 4, 2, 2, 0.5, 0.05},    {-1, -1, -1, -1, 1, 0.25, 0.02},
                           {-1, -1, -1, 2, 1, 0.25, 0.03}};
  // Fatal on purpose: the loop indexes five nodes and would run past the end of a shorter vector.
  ASSERT_EQ(tree.nodes.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const TreeNode& node = tree.nodes[i];
    const Node& want = expected[i];
    EXPECT_EQ(node.cut_dir, want.cut_dir) << i;
    EXPECT_EQ(node.lower, want.lower) << i;
    EXPECT_EQ(node.upper, want.upper) << i;
    EXPECT_EQ(node.label, want.label) << i;
    EXPECT_EQ(node.nb_leaves, want.nb_leaves) << i;
    // Exact comparison works because these volumes are products of powers of two, which doubles
    // hold without rounding.
    EXPECT_EQ(node.volume, want.volume) << i;
    EXPECT_EQ(node.ctr, want.ctr) << i;
  }
  // Slot 0 holds the cell's total, as learning keeps it.
  EXPECT_EQ(tree.counts, (std::vector<int32_t>{5, 3, 2, 3, 3, 0, 2, 0, 2, 0, 0, 0, 2, 0, 2}));
  // Compared exactly as well, so the total must come out as the very double that adding 0.6 and
  // 0.4 gives.
  EXPECT_EQ(tree.weights[0], 0.6 + 0.4);

  const host::Array written(tree_to_struct(tree, checked.dim, checked.nb_classes));
  for (const char* name : {"CutFeature", "Children", "CellLower", "CellUpper", "Label", "ClassCounts",
                           "ClassWeights", "Cost", "NumLeaves", "Depth"}) {
    const mxArray* a = mxGetField(original.get(), 0, name);
    const mxArray* b = mxGetField(written.get(), 0, name);
    // Stops the test before a null pointer reaches the size and value calls below.
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(mxGetM(a), mxGetM(b)) << name;
    EXPECT_EQ(mxGetN(a), mxGetN(b)) << name;
    EXPECT_EQ(values_of(a), values_of(b)) << name;
  }
}

// One way to spoil the valid tree. The lambdas in the table capture nothing, so they convert to a
// plain function pointer.
struct BadTree {
  const char* what;
  void (*change)(Fields&);  // what makes the valid tree bad
  const char* message;      // expected in full after "invalid tree: "
};

// The messages also fix which field sets each size: CutFeature gives the node count, CellLower the
// dimension d that CellUpper must match, ClassCounts the class count K that ClassWeights must
// match. Some entries break several rules at once, so they pin the order of the checks too. With a
// cycle to the root, node 3 has upper child 1, which leaves node 5 unreached, yet the child's
// order is what gets reported. For the shared child, node 2 is visited as the lower half, so node
// 3 is due next when node 2 turns up again.
const BadTree kBadTrees[] = {
    {"a field missing", [](Fields& f) { f.erase("Label"); }, "field 'Label' is missing"},
    {"a count missing", [](Fields& f) { f.erase("NumLeaves"); }, "field 'NumLeaves' is missing"},
    {"no nodes", [](Fields& f) { f["CutFeature"] = host::matrix(0, 1, {}); },
     "field 'CutFeature' is 0 x 1; it must be N x 1 (one row per node, at least one)"},
    {"a row of features", [](Fields& f) { f["CutFeature"] = host::matrix(1, 5, {1, 0, 2, 0, 0}); },
     "field 'CutFeature' is 1 x 5; it must be N x 1 (one row per node, at least one)"},
    {"features as text", [](Fields& f) { f["CutFeature"] = host::text("abcde"); },
     "field 'CutFeature' must be a real double array"},
    {"cells of another node count", [](Fields& f) { f["CellLower"] = host::matrix(4, 2, std::vector<double>(8, 0)); },
     "field 'CellLower' is 4 x 2; it must be 5 x d (one row per node)"},
    {"features as int32", [](Fields& f) { f["CutFeature"] = host::int32_matrix(5, 1); },
     "field 'CutFeature' must be a real double array"},
    {"a feature beyond d", [](Fields& f) { f["CutFeature"] = host::matrix(5, 1, {1, 0, 3, 0, 0}); },
     "field 'CutFeature', node 3 is 3; it must be an integer in 0..2"},
    {"a fractional feature", [](Fields& f) { f["CutFeature"] = host::matrix(5, 1, {1, 0, 1.5, 0, 0}); },
     "field 'CutFeature', node 3 is 1.5; it must be an integer in 0..2"},
    {"a negative feature", [](Fields& f) { f["CutFeature"] = host::matrix(5, 1, {-1, 0, 2, 0, 0}); },
     "field 'CutFeature', node 1 is -1; it must be an integer in 0..2"},
    {"children of three columns", [](Fields& f) { f["Children"] = host::matrix(5, 3, std::vector<double>(15, 0)); },
     "field 'Children' is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"complex children", [](Fields& f) { f["Children"] = host::complex_matrix(5, 2); },
     "field 'Children' must be a real double array"},
    {"sparse children", [](Fields& f) { f["Children"] = host::sparse_matrix(5, 2); },
     "field 'Children' must be a real double array"},
    {"a child beyond the nodes", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 4, 0, 0, 6, 0, 5, 0, 0}); },
     "field 'Children', node 1 is 6; it must be an integer in 0..5"},
    {"a cycle to the root", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 4, 0, 0, 3, 0, 1, 0, 0}); },
     "field 'Children', node 3: child 1 does not come after its parent in pre-order"},
    {"a node its own child", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 3, 0, 0, 3, 0, 5, 0, 0}); },
     "field 'Children', node 3: child 3 does not come after its parent in pre-order"},
    {"a shared child", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 4, 0, 0, 2, 0, 5, 0, 0}); },
     "field 'Children': node 3 must come next in pre-order (a node, its lower subtree, its upper subtree), "
     "but node 2 does"},
    {"halves in the wrong order", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 5, 0, 0, 3, 0, 4, 0, 0}); },
     "field 'Children': node 4 must come next in pre-order (a node, its lower subtree, its upper subtree), "
     "but node 5 does"},
    {"a cut without its upper half", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 0, 4, 0, 0, 3, 0, 0, 0, 0}); },
     "field 'Children', node 3 is cut but lacks a child"},
    {"a leaf with children", [](Fields& f) { f["Children"] = host::matrix(5, 2, {2, 4, 4, 0, 0, 3, 5, 5, 0, 0}); },
     "field 'Children', node 2 is a leaf (CutFeature 0) but has children"},
    {"nodes no path reaches",
     [](Fields& f) {
       // Node 3 becomes a leaf, which cuts off nodes 4 and 5; the first of them is named. Its
       // children must be cleared too, or the refusal would be about a leaf with children.
       f["CutFeature"] = host::matrix(5, 1, {1, 0, 0, 0, 0});
       f["Children"] = host::matrix(5, 2, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0});
       // Two leaves, nodes 2 and 3, can still be reached. Depth stays at 2 although the longest
       // path now has one cut, so the unreached node has to be reported ahead of the depth.
       f["NumLeaves"] = host::scalar(2);
     },
     "field 'Children': node 4 is not reached from the root"},
    {"a label beyond K", [](Fields& f) { f["Label"] = host::matrix(5, 1, {0, 0, 2, -1, 1}); },
     "field 'Label', node 3 is 2; it must be an integer in -1..1"},
    {"a label below -1", [](Fields& f) { f["Label"] = host::matrix(5, 1, {0, 0, 1, -2, 1}); },
     "field 'Label', node 4 is -2; it must be an integer in -1..1"},
    {"a NaN label", [](Fields& f) { f["Label"] = host::matrix(5, 1, {0, 0, 1, -1, NAN}); },
     "field 'Label', node 5 is NaN; it must be an integer in -1..1"},
    {"counts without classes", [](Fields& f) { f["ClassCounts"] = host::matrix(5, 0, {}); },
     "field 'ClassCounts' is 5 x 0; it must be 5 x K (one row per node)"},
    {"a negative count", [](Fields& f) { f["ClassCounts"] = host::matrix(5, 2, {3, 3, 0, 0, 0, 2, 0, 2, -1, 2}); },
     "field 'ClassCounts', node 4: a count must be a non-negative integer, not -1"},
    {"a fractional count", [](Fields& f) { f["ClassCounts"] = host::matrix(5, 2, {3, 3, 0, 0, 0.5, 2, 0, 2, 0, 2}); },
     "field 'ClassCounts', node 5: a count must be a non-negative integer, not 0.5"},
    {"weights of three classes", [](Fields& f) { f["ClassWeights"] = host::matrix(5, 3, std::vector<double>(15, 0)); },
     "field 'ClassWeights' is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"costs as a row", [](Fields& f) { f["Cost"] = host::matrix(1, 5, {0, 0, 0, 0, 0}); },
     "field 'Cost' is 1 x 5; it must be 5 x 1 (one row per node)"},
    {"cells of three features", [](Fields& f) { f["CellUpper"] = host::matrix(5, 3, std::vector<double>(15, 1)); },
     "field 'CellUpper' is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"a NaN corner", [](Fields& f) { f["CellLower"] = host::matrix(5, 2, {0, 0, 0.5, NAN, 0.5, 0, 0, 0, 0, 0.5}); },
     "fields 'CellLower' and 'CellUpper', node 4, feature 1: the cell [NaN, 1] is not an interval"},
    {"corners swapped", [](Fields& f) { f["CellUpper"] = host::matrix(5, 2, {1, 0.5, 1, 1, 1, 1, 1, 1, 0.5, 0.25}); },
     "fields 'CellLower' and 'CellUpper', node 5, feature 2: the cell [0.5, 0.25] is not an interval"},
    {"a wrong number of leaves", [](Fields& f) { f["NumLeaves"] = host::scalar(4); },
     "field 'NumLeaves' must be 3, the number of leaves"},
    {"leaves as a vector", [](Fields& f) { f["NumLeaves"] = host::row({3, 3}); },
     "field 'NumLeaves' must be a real double scalar"},
    {"a wrong depth", [](Fields& f) { f["Depth"] = host::scalar(1); },
     "field 'Depth' must be 2, the cuts on the longest path"},
};

TEST(TreeStruct, RefusesEveryBadTreeNamingTheField) {
  for (const BadTree& bad : kBadTrees) {
    // Built anew for each entry, so one change never carries over into the next.
    Fields fields = valid_fields();
    bad.change(fields);
    const host::Array value = as_struct(std::move(fields));
    // The whole text is compared, so rewording a message or reordering checks in the reader means
    // updating the table. A mismatch does not end the loop, and the entry's description tells
    // which case failed.
    EXPECT_EQ(refusal(value.get()), std::string("invalid tree: ") + bad.message) << bad.what;
  }
}

TEST(TreeStruct, RefusesWhatIsNotAStruct) {
  // A 1 x 1 double has the right size but the wrong class, so size alone must not be enough.
  EXPECT_EQ(refusal(host::matrix(1, 1, {1}).get()), "invalid tree: the tree must be a 1 x 1 struct");
  EXPECT_EQ(refusal(host::text("tree").get()), "invalid tree: the tree must be a 1 x 1 struct");
}

// A chain of cuts along x1, each lower half a leaf: 16 cuts on one path are
// what classification can follow, 17 are refused.
host::Array chain(int cuts) {
  // Each cut adds itself and one lower leaf, and the last cut's upper half adds one more leaf. Two
  // cuts give 5 nodes.
  const int nodes = 2 * cuts + 1;
  std::vector<double> feature(nodes, 0), lower(nodes, 0), upper(nodes, 0), label(nodes, 0);
  for (int k = 0; k < cuts; ++k) {
    // Index 2k is node 2k + 1 in the struct's numbering. Its lower child 2k + 2 is a leaf and its
    // upper child 2k + 3 is the next cut, or the final leaf when k is the last. For two cuts the
    // lower column is 2, 0, 4, 0, 0 and the upper one 3, 0, 5, 0, 0.
    feature[2 * k] = 1;
    lower[2 * k] = 2 * k + 2;
    upper[2 * k] = 2 * k + 3;
  }
  // Column-major order again: all lower children first, then all upper ones.
  std::vector<double> children(lower);
  children.insert(children.end(), upper.begin(), upper.end());
  std::vector<std::pair<std::string, host::Array>> f;
  f.emplace_back("CutFeature", host::matrix(nodes, 1, feature));
  f.emplace_back("Children", host::matrix(nodes, 2, children));
  // Every node gets the same cell from 0 to 1 instead of the half its cut would give. The 16-cut
  // chain must be accepted like this, so the reader may not insist that cells follow the cuts.
  f.emplace_back("CellLower", host::matrix(nodes, 1, std::vector<double>(nodes, 0)));
  f.emplace_back("CellUpper", host::matrix(nodes, 1, std::vector<double>(nodes, 1)));
  f.emplace_back("Label", host::matrix(nodes, 1, label));
  f.emplace_back("ClassCounts", host::matrix(nodes, 1, std::vector<double>(nodes, 1)));
  f.emplace_back("ClassWeights", host::matrix(nodes, 1, std::vector<double>(nodes, 1)));
  f.emplace_back("Cost", host::matrix(nodes, 1, std::vector<double>(nodes, 0)));
  // Leaf count and depth must be right for any length, since the accepted chain has to pass those
  // checks as well.
  f.emplace_back("NumLeaves", host::scalar(cuts + 1));
  f.emplace_back("Depth", host::scalar(cuts));
  return host::structure(std::move(f));
}

TEST(TreeStruct, RefusesMoreThanSixteenCutsAlongAFeatureOnAPath) {
  // Shows that the chain is otherwise valid, so the refusal below can only come from the one extra
  // cut.
  EXPECT_EQ(refusal(chain(16).get()), "");
  // The 17th cut has k = 16 and is therefore node 2 * 16 + 1 = 33: the message names the first cut
  // past the limit, not the end of the 35-node chain.
  EXPECT_EQ(refusal(chain(17).get()),
            "invalid tree: field 'CutFeature', node 33: more than 16 cuts along feature 1 on one path");
}

}  // namespace
