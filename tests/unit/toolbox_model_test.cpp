// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's model: a learned tree made into the struct a user keeps
// reads back the same and classifies as the tree does; a struct that is
// not a model is refused, naming the field, before anything is read; and
// zelkor_predict's labels, scores and leaves on a model worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "test_support.h"
#include "toolbox/model.h"
#include "toolbox/toolbox.h"

namespace {

// A struct's fields in order, changed by name.
struct Fields {
  // A vector of pairs rather than a map, so that the fields reach the struct in the order they
  // were first set.
  std::vector<std::pair<std::string, HostValue>> list;

  // Finds a field by linear search, and appends an empty HostValue when the name is new, so the
  // same syntax adds and replaces fields. The reference points into the vector: adding another new
  // name may move the elements and leave it dangling, so use it at once and do not keep it.
  HostValue& operator[](const std::string& name) {
    for (auto& field : list) {
      if (field.first == name) return field.second;
    }
    list.emplace_back(name, HostValue());
    return list.back().second;
  }
  // Removes the field so that the struct lacks it altogether, which is not the same as leaving it
  // empty. A name that is not there changes nothing.
  void erase(const std::string& name) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == name) {
        list.erase(it);
        // Returning here matters: the erase has invalidated the iterator, so the loop must not
        // advance it.
        return;
      }
    }
  }
  // Builds the struct from the list as it stands now; a test makes its changes first and calls
  // this last.
  HostValue value() const { return HostValue::record_of(list); }
};

// Works on its own copy of the value, so the argument keeps its class. The numbers themselves stay
// as they were and just the class name changes, as if the front end had handed over an array of
// that class.
HostValue typed(HostValue value, const char* class_name) {
  value.class_name = class_name;
  return value;
}

// Two features on [0, 10] x [-1, 1], classes 10 and 20, five nodes in
// pre-order: the root cut along x1 at 5, its lower half a leaf of class 0,
// its upper half cut along x2 at 0 into a leaf without weight (nor class)
// and a leaf of class 1. Weights are sums of powers of 2, so every share
// below is one rounding away from the fraction it stands for.
Fields hand_model() {
  // Matrices are listed column by column. With five nodes, numbers[k] of a node array belongs to
  // node k % 5 + 1 and column k / 5 + 1; the broken models below rely on this to hit one entry.
  // numbers[7] of Children, for example, is node 3, column 2: its upper child.
  Fields f;
  f["ClassNames"] = HostValue::column({10, 20});
  f["NumFeatures"] = HostValue::scalar(2);
  // One column per feature, the lower end first: x1 runs from 0 to 10, x2 from -1 to 1.
  f["Bounds"] = HostValue::matrix(2, 2, {0, 10, -1, 1});
  f["MaxCuts"] = HostValue::row({1, 1});
  // Equal to Depth below, the smallest budget this tree fits; one less is refused.
  f["MaxDepth"] = HostValue::scalar(2);
  f["Mode"] = HostValue::scalar(1);
  f["Penalty"] = HostValue::scalar(2);
  f["PenaltyWeight"] = HostValue::row({0.45, 0.45});
  f["LeafCost"] = HostValue::scalar(0);
  f["NumLeaves"] = HostValue::scalar(3);
  f["Depth"] = HostValue::scalar(2);
  // Features count from 1 here and 0 marks a leaf, so nodes 1 and 3 are cut and nodes 2, 4 and 5
  // are the three leaves.
  f["CutFeature"] = HostValue::column({1, 0, 2, 0, 0});
  // The first five numbers are the lower children, the last five the upper ones, as node numbers
  // from 1 with 0 for none. Node 1 has children 2 and 3, node 3 has children 4 and 5.
  f["Children"] = HostValue::matrix(5, 2, {2, 0, 4, 0, 0, 3, 0, 5, 0, 0});
  // The lower corners: x1 for the five nodes, then x2. Together with CellUpper, node 4 is [5, 10]
  // x [-1, 0] and node 5 is [5, 10] x [0, 1].
  f["CellLower"] = HostValue::matrix(5, 2, {0, 0, 5, 5, 5, -1, -1, -1, -1, 0});
  f["CellUpper"] = HostValue::matrix(5, 2, {10, 5, 10, 10, 10, 1, 1, 1, 0, 1});
  // Labels are positions in ClassNames counted from 0, not class names: 0 means class 10, 1 means
  // class 20, and -1 means that the node has no class.
  f["Label"] = HostValue::column({0, 0, 1, -1, 1});
  // Class 10's counts for the five nodes, then class 20's. A parent holds the sum of its children:
  // node 1 has (4, 3), which is (3, 1) of node 2 plus (1, 2) of node 3.
  f["ClassCounts"] = HostValue::matrix(5, 2, {4, 3, 1, 0, 1, 3, 1, 2, 0, 2});
  // The shares that predictions must return come from here. Node 2 has 0.375 and 0.125, so 0.75
  // and 0.25; node 3 has 0.125 and 0.25, so 1/3 and 2/3; node 4 has no weight and therefore no
  // shares of its own.
  f["ClassWeights"] = HostValue::matrix(5, 2, {0.5, 0.375, 0.125, 0, 0.125, 0.375, 0.125, 0.25, 0, 0.25});
  f["Cost"] = HostValue::column({0.1, 0.05, 0.05, 0.02, 0.03});
  return f;
}

// The order in which model_value must write the fields. The hand model has no PredictorNames,
// RowsDropped or ResubstitutionLoss and is still accepted, so these three are optional when a
// model is read.
const char* const kFieldOrder[] = {"ClassNames", "PredictorNames",  "NumFeatures",   "Bounds",    "MaxCuts",   "MaxDepth", "Mode",
                                   "Penalty",     "PenaltyWeight", "LeafCost", "RowsDropped", "ResubstitutionLoss",  "NumLeaves", "Depth",
                                   "CutFeature",  "Children",      "CellLower", "CellUpper", "Label",
                                   "ClassCounts", "ClassWeights",  "Cost"};

// Reads the value as zelkor_predict would and returns how it was refused. An empty identifier
// means that the model was accepted, which the tests use to show that their starting point is
// good.
Refusal model_refusal(const HostValue& value) {
  return refusal_of([&] { model_from_value(value, "zelkor_predict"); });
}

CallContext context_of(const char* function) {
  CallContext context;
  context.function = function;
  return context;
}

// Goes through the toolbox's own entry point, so the options, the model and X are checked on the
// way just as in a user's call.
Prediction predicted(const HostValue& model, const HostValue& x, std::vector<HostValue> options = {}) {
  return toolbox_predict(model, x, options, context_of("zelkor_predict"));
}

// ---- A learned tree and its model.

// Three classes on [-2, 6] x [0, 1] x {3}, class 2 without a point (so
// learning keeps no slot for it), class 3 in a corner, a little noise.
struct LearnedModel {
  LearningProblem problem;
  Tree tree;
  Model model;
};

// Builds the problem in the unit cube, learns its tree, and then fills a model with the user's
// units and names around that tree. The seed is fixed, but the standard leaves the algorithm of
// uniform_real_distribution to the library, so the points may differ between platforms; the tests
// compare the model with the tree that was learned, not with stored numbers.
LearnedModel learned_model() {
  LearnedModel learned;
  LearningProblem& p = learned.problem;
  p.dim = 3;
  // The third feature is flat (its bounds are 3 and 3), so it is allowed no cut.
  p.max_cuts = {4, 4, 0};
  p.nb_c = 3;
  p.cst_pen = 0.002;
  p.empty_pen = 0.002;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    const double u = unit(rng), v = unit(rng);
    // Coordinates are those of the unit cube, three in a row per point. The bounds given to the
    // model below turn them into the units of X: u = 0.5 becomes x1 = -2 + 8 * 0.5 = 2.
    p.coords.insert(p.coords.end(), {u, v, 0.0});
    const bool corner = u > 0.6 && v < 0.3;
    // The inequality acts as an exclusive or: about one draw in ten flips the label, so a point of
    // the corner becomes 1 and one outside becomes 3. Label 2 is never given, which is what leaves
    // class 2 without a slot.
    p.labels.push_back((corner != (rng() % 10 == 0)) ? 3 : 1);
    // Equal weights that sum to 1, up to rounding.
    p.weights.push_back(1.0 / n);
  }
  learned.tree = learn(p.settings(), p.points(), p.max_cuts, PointWeights(p.weights), Hooks());

  Model& model = learned.model;
  // Three names although only classes 1 and 3 have points: "b" must keep its place so that class 3
  // is still called "c".
  model.class_names.kind = ClassNames::Kind::text_list;
  model.class_names.texts = {"a", "b", "c"};
  model.num_features = 3;
  // Lower and upper end of each feature in turn, so feature j has its ends at 2 * j and 2 * j + 1.
  model.bounds = {-2, 6, 0, 1, 3, 3};
  model.max_cuts = {4, 4, 0};
  model.mode = 1;
  model.penalty = 1;
  model.penalty_weight = {0.002, 0.002, 0.002};
  model.leaf_cost = 0.002;
  // Comes last because the node arrays depend on what is set above: the cells are in the units of
  // the bounds, and the class columns follow the class names, including the one the tree has no
  // slot for.
  set_tree(model, learned.tree);
  return learned;
}

TEST(ToolboxModel, ALearnedTreeMakesTheDocumentedStructAndReadsBackTheSame) {
  const LearnedModel learned = learned_model();
  const Tree& tree = learned.tree;
  const Model& model = learned.model;
  const std::size_t N = tree.nodes.size();
  // Guards the test against a trivial tree: with one or two leaves the checks of cells and
  // children below would show next to nothing.
  ASSERT_GT(model.num_leaves, 2);
  ASSERT_EQ(tree.slots(), 3u) << "class 2 must have no slot";

  const HostValue value = model_value(model);
  // Must be an ASSERT, since the loop after it indexes field_names up to the expected length.
  ASSERT_EQ(value.field_names.size(), std::size(kFieldOrder));
  for (std::size_t k = 0; k < std::size(kFieldOrder); ++k) EXPECT_EQ(value.field_names[k], kFieldOrder[k]);
  struct Shape {
    const char* field;
    std::size_t rows, cols;
  };
  // N is the number of nodes, 3 both the number of features and of classes. Row and column vectors
  // are told apart: the limits and penalty weights are rows, the class names and node arrays
  // columns.
  for (const Shape& s : {Shape{"ClassNames", 3, 1}, Shape{"NumFeatures", 1, 1}, Shape{"Bounds", 2, 3},
                         Shape{"MaxCuts", 1, 3}, Shape{"PenaltyWeight", 1, 3}, Shape{"CutFeature", N, 1},
                         Shape{"Children", N, 2}, Shape{"CellLower", N, 3}, Shape{"CellUpper", N, 3},
                         Shape{"Label", N, 1}, Shape{"ClassCounts", N, 3}, Shape{"ClassWeights", N, 3},
                         Shape{"Cost", N, 1}}) {
    const HostValue* field = value.field(s.field);
    ASSERT_NE(field, nullptr) << s.field;
    EXPECT_EQ(field->size, (std::vector<std::size_t>{s.rows, s.cols})) << s.field;
  }
  EXPECT_EQ(value.field("ClassNames")->type, HostValue::Type::text_list);

  // The class without a slot has a column of zeros; the others their slots.
  for (std::size_t i = 0; i < N; ++i) {
    // Class columns have N entries each, so i + N is node i in the column of class 2 and i + 2 * N
    // in that of class 3. In the tree, class 1 is slot 1 and class 3 is slot 2, as class 2 takes
    // none; the model must move slot 2 to the third column.
    EXPECT_EQ(model.class_counts[i + N], 0) << i;
    EXPECT_EQ(model.class_weights[i + N], 0) << i;
    EXPECT_EQ(model.class_counts[i], tree.counts_of(i)[1]) << i;
    EXPECT_EQ(model.class_counts[i + 2 * N], tree.counts_of(i)[2]) << i;
    EXPECT_EQ(model.class_weights[i + 2 * N], tree.weights_of(i)[2]) << i;
  }
  // Cells in the units of X: the root's is the box, a flat feature sits at
  // its one value, and every cut falls at its parent's midpoint.
  for (std::size_t j = 0; j < 3; ++j) {
    // The root is node 0, so j * N is its entry in the column of feature j.
    EXPECT_EQ(model.cell_lower[j * N], model.bounds[2 * j]);
    EXPECT_EQ(model.cell_upper[j * N], model.bounds[2 * j + 1]);
  }
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(model.cell_lower[i + 2 * N], 3);
    EXPECT_EQ(model.cell_upper[i + 2 * N], 3);
    const TreeNode& node = tree.nodes[i];
    // A negative direction marks a leaf, which has no children to compare.
    if (node.cut_dir < 0) continue;
    // Directions count from 0 in the tree, so this is the offset of the cut feature's column:
    // direction 1 starts at N.
    const std::size_t at = static_cast<std::size_t>(node.cut_dir) * N;
    // Exact comparison works because the ranges are 8 and 1 wide: up to four halvings give
    // multiples of 0.5 and of 1/16, which doubles hold without rounding.
    const double middle = (model.cell_lower[i + at] + model.cell_upper[i + at]) / 2;
    EXPECT_EQ(model.cell_upper[static_cast<std::size_t>(node.lower) + at], middle) << i;
    EXPECT_EQ(model.cell_lower[static_cast<std::size_t>(node.upper) + at], middle) << i;
  }

  // The round trip must be exact, so the comparisons below allow no tolerance, not even for
  // weights and costs.
  const Model back = model_from_value(value, "zelkor_predict");
  EXPECT_EQ(back.class_names.texts, model.class_names.texts);
  EXPECT_EQ(back.num_features, model.num_features);
  EXPECT_EQ(back.bounds, model.bounds);
  EXPECT_EQ(back.max_cuts, model.max_cuts);
  EXPECT_EQ(back.mode, model.mode);
  EXPECT_EQ(back.penalty, model.penalty);
  EXPECT_EQ(back.penalty_weight, model.penalty_weight);
  EXPECT_EQ(back.leaf_cost, model.leaf_cost);
  EXPECT_EQ(back.num_leaves, model.num_leaves);
  EXPECT_EQ(back.depth, model.depth);
  EXPECT_EQ(back.cut_feature, model.cut_feature);
  EXPECT_EQ(back.children, model.children);
  EXPECT_EQ(back.cell_lower, model.cell_lower);
  EXPECT_EQ(back.cell_upper, model.cell_upper);
  EXPECT_EQ(back.label, model.label);
  EXPECT_EQ(back.class_counts, model.class_counts);
  EXPECT_EQ(back.class_weights, model.class_weights);
  EXPECT_EQ(back.cost, model.cost);
}

TEST(ToolboxModel, TheModelsTreeIsTheLearnedOneAndClassifiesAsItDoes) {
  const LearnedModel learned = learned_model();
  const Tree& tree = learned.tree;
  // The tree goes through the struct and back. The struct has no fields for nb_leaves, volume or
  // ctr, so their agreement below shows that tree_of works them out again from what the struct
  // does hold.
  const Tree back = tree_of(model_from_value(model_value(learned.model), "zelkor_predict"));
  ASSERT_EQ(back.nodes.size(), tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const TreeNode& a = tree.nodes[i];
    const TreeNode& b = back.nodes[i];
    EXPECT_EQ(b.cut_dir, a.cut_dir) << i;
    EXPECT_EQ(b.lower, a.lower) << i;
    EXPECT_EQ(b.upper, a.upper) << i;
    EXPECT_EQ(b.label, a.label) << i;
    EXPECT_EQ(b.nb_leaves, a.nb_leaves) << i;
    EXPECT_EQ(b.volume, a.volume) << i;
    EXPECT_EQ(b.ctr, a.ctr) << i;
    EXPECT_EQ(back.counts_of(i)[0], tree.counts_of(i)[0]) << i;
  }

  // Points on the unit grid of the finest cuts and between them, in the
  // units of X, through zelkor_predict; the tree on the same points of the
  // cube. An observation's label is its class's name, its node the leaf.
  const std::size_t m = 17 * 17;
  // The two arrays hold the same points in different layouts: x column by column in the units of
  // X, as a user passes it, and unit point by point in the cube, as the tree takes it.
  std::vector<double> x(m * 3), unit(m * 3);
  for (std::size_t i = 0; i < m; ++i) {
    // Both coordinates run from 0 to 1 in sixteenths, the spacing that four halvings leave, so the
    // points fall on cuts and on the faces of the box. Point 18 has i % 17 = 1 and i / 17 = 1: u =
    // v = 1/16, which is x1 = -1.5.
    const double u = static_cast<double>(i % 17) / 16, v = static_cast<double>(i / 17) / 16;
    x[i] = -2 + 8 * u;
    x[i + m] = v;
    x[i + 2 * m] = 3;
    unit[3 * i] = u;
    // The third coordinate stays at the 0 it was created with, the place of the flat feature in
    // the cube.
    unit[3 * i + 1] = v;
  }
  std::vector<int16_t> labels(m);
  std::vector<int32_t> leaves(m);
  classify_points(tree, PointSet{3, m, unit.data(), nullptr}, labels.data(), leaves.data());
  // The result must not depend on the number of threads, so both runs are held against the same
  // labels and leaves.
  for (const double threads : {1.0, 4.0}) {
    const Prediction p = predicted(model_value(learned.model), HostValue::matrix(m, 3, x),
                                   {HostValue::text_value("Threads"), HostValue::scalar(threads)});
    ASSERT_EQ(p.label.texts.size(), m);
    ASSERT_EQ(p.node.numbers.size(), m);
    for (std::size_t i = 0; i < m; ++i) {
      // The tree's labels count classes from 1, so 1 gives "a" and 3 gives "c".
      EXPECT_EQ(p.label.texts[i], std::string(1, static_cast<char>('a' + labels[i] - 1))) << i;
      // Nodes count from 0 in the tree and from 1 in what the user sees.
      EXPECT_EQ(p.node.numbers[i], leaves[i] + 1.0) << i;
    }
  }
}

// ---- Broken models.

struct BrokenModel {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything; each one works
  // on the Fields it is handed.
  void (*change)(Fields&);  // what makes the hand model bad
  const char* message;      // expected after "zelkor_predict: "
};

HostValue cell_of_other() {
  // What a front end makes of a cell holding anything but char rows.
  HostValue value;
  // The type says that the content is unusable, the class name that it came in a cell. The table
  // shows the difference: a struct as ClassNames gets the general message, this value the one
  // about cell arrays.
  value.type = HostValue::Type::other;
  value.class_name = "cell";
  value.size = {2, 1};
  return value;
}

// Each row makes one change to a fresh hand model and gives the exact refusal. Where a change
// upsets several fields, the message also fixes the order of the checks: with three class names
// the two penalty weights no longer fit either, yet ClassCounts is the field named. Node and
// feature numbers in the messages count from 1.
const BrokenModel kBrokenModels[] = {
    {"a field missing", [](Fields& f) { f.erase("Label"); },
     "the model lacks the field Label; it must be a struct made by zelkor_fit"},
    {"the class names missing", [](Fields& f) { f.erase("ClassNames"); },
     "the model lacks the field ClassNames; it must be a struct made by zelkor_fit"},
    {"no features", [](Fields& f) { f["NumFeatures"] = HostValue::scalar(0); },
     "model.NumFeatures must be a positive integer"},
    {"features as text", [](Fields& f) { f["NumFeatures"] = HostValue::text_value("2"); },
     "model.NumFeatures must be a positive integer"},
    {"bounds of one feature", [](Fields& f) { f["Bounds"] = HostValue::matrix(2, 1, {0, 1}); },
     "model.Bounds must be 2 x 2, finite, lower ends in row 1"},
    {"an infinite bound", [](Fields& f) { f["Bounds"] = HostValue::matrix(2, 2, {0, INFINITY, -1, 1}); },
     "model.Bounds must be 2 x 2, finite, lower ends in row 1"},
    {"bounds upside down", [](Fields& f) { f["Bounds"] = HostValue::matrix(2, 2, {0, 10, 1, -1}); },
     "model.Bounds must be 2 x 2, finite, lower ends in row 1"},
    {"class names in a struct", [](Fields& f) { f["ClassNames"] = HostValue::record_of({}); },
     "model.ClassNames must be a numeric or logical vector, a cell array of strings or a char matrix"},
    {"complex class names", [](Fields& f) { f["ClassNames"].complex = true; },
     "model.ClassNames must be a numeric or logical vector, a cell array of strings or a char matrix"},
    {"a cell of other than char rows (a number, a two-row char)", [](Fields& f) { f["ClassNames"] = cell_of_other(); },
     "model.ClassNames as a cell array must hold one char row (or '') per class"},
    {"a NaN class name", [](Fields& f) { f["ClassNames"] = HostValue::column({10, NAN}); },
     "model.ClassNames must not hold NaN"},
    {"class names as a matrix", [](Fields& f) { f["ClassNames"] = HostValue::matrix(2, 2, {1, 2, 3, 4}); },
     "model.ClassNames as numbers must be a vector"},
    {"no class names", [](Fields& f) { f["ClassNames"] = HostValue::text_cells(0, 1, {}); },
     "model.ClassNames must name at least one class"},
    {"names for three classes", [](Fields& f) { f["ClassNames"] = HostValue::text_rows({"a", "b", "c"}, 1); },
     "model.ClassCounts is 5 x 2; it must be 5 x 3 (one row per node)"},
    {"names for three classes, no penalty weights",
     [](Fields& f) {
       f["ClassNames"] = HostValue::text_cells(3, 1, {"a", "b", "c"});
       // Without the weights, ClassCounts is the first field whose size depends on the number of
       // classes, and the refusal must be the same as in the row above.
       f.erase("PenaltyWeight");
     },
     "model.ClassCounts is 5 x 2; it must be 5 x 3 (one row per node)"},
    {"more than 16 cuts allowed", [](Fields& f) { f["MaxCuts"] = HostValue::row({1, 17}); },
     "model.MaxCuts must be 2 integers in 0..16"},
    {"one limit for two features", [](Fields& f) { f["MaxCuts"] = HostValue::scalar(1); },
     "model.MaxCuts must be 2 integers in 0..16"},
    {"a negative depth budget", [](Fields& f) { f["MaxDepth"] = HostValue::scalar(-1); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"a fractional depth budget", [](Fields& f) { f["MaxDepth"] = HostValue::scalar(1.5); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"a depth budget of NaN", [](Fields& f) { f["MaxDepth"] = HostValue::scalar(NAN); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"a depth budget of -Inf", [](Fields& f) { f["MaxDepth"] = HostValue::scalar(-INFINITY); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"two depth budgets", [](Fields& f) { f["MaxDepth"] = HostValue::row({2, 3}); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"a depth budget as text", [](Fields& f) { f["MaxDepth"] = HostValue::text_value("2"); },
     "model.MaxDepth must be a whole number from 0, or Inf for no budget"},
    {"a tree deeper than its budget", [](Fields& f) { f["MaxDepth"] = HostValue::scalar(1); },
     "model.MaxDepth is 1, but the tree has 2 cuts on its longest path"},
    {"mode 4", [](Fields& f) { f["Mode"] = HostValue::scalar(4); }, "model.Mode must be 1, 2 or 3"},
    {"a fractional penalty", [](Fields& f) { f["Penalty"] = HostValue::scalar(1.5); },
     "model.Penalty must be 1, 2, 3 or 4"},
    {"penalty 5", [](Fields& f) { f["Penalty"] = HostValue::scalar(5); }, "model.Penalty must be 1, 2, 3 or 4"},
    {"a negative penalty weight", [](Fields& f) { f["PenaltyWeight"] = HostValue::row({-1, 0.45}); },
     "model.PenaltyWeight must be 2 finite, non-negative values, one per class"},
    {"an infinite penalty weight", [](Fields& f) { f["PenaltyWeight"] = HostValue::row({INFINITY, 0.45}); },
     "model.PenaltyWeight must be 2 finite, non-negative values, one per class"},
    {"one penalty weight for two classes", [](Fields& f) { f["PenaltyWeight"] = HostValue::scalar(0.45); },
     "model.PenaltyWeight must be 2 finite, non-negative values, one per class"},
    {"a negative leaf cost", [](Fields& f) { f["LeafCost"] = HostValue::scalar(-1); },
     "model.LeafCost must be a finite, non-negative scalar"},
    {"a NaN leaf cost", [](Fields& f) { f["LeafCost"] = HostValue::scalar(NAN); },
     "model.LeafCost must be a finite, non-negative scalar"},
    {"no nodes", [](Fields& f) { f["CutFeature"] = HostValue::matrix(0, 1, {}); },
     "model.CutFeature is 0 x 1; it must be N x 1 (one row per node, at least one)"},
    {"a row of features", [](Fields& f) { f["CutFeature"] = HostValue::row({1, 0, 2, 0, 0}); },
     "model.CutFeature is 1 x 5; it must be N x 1 (one row per node, at least one)"},
    {"cut features as text", [](Fields& f) { f["CutFeature"] = HostValue::text_value("abcde"); },
     "model.CutFeature must be a real numeric array"},
    {"a feature beyond d", [](Fields& f) { f["CutFeature"] = HostValue::column({1, 0, 3, 0, 0}); },
     "model.CutFeature, node 3 is 3; it must be an integer in 0..2"},
    {"a fractional feature", [](Fields& f) { f["CutFeature"] = HostValue::column({1, 0, 1.5, 0, 0}); },
     "model.CutFeature, node 3 is 1.5; it must be an integer in 0..2"},
    {"a negative feature", [](Fields& f) { f["CutFeature"] = HostValue::column({-1, 0, 2, 0, 0}); },
     "model.CutFeature, node 1 is -1; it must be an integer in 0..2"},
    {"cells of another node count", [](Fields& f) { f["CellLower"] = HostValue::matrix(4, 2, std::vector<double>(8)); },
     "model.CellLower is 4 x 2; it must be 5 x 2 (one row per node)"},
    {"cells of three features", [](Fields& f) { f["CellUpper"] = HostValue::matrix(5, 3, std::vector<double>(15)); },
     "model.CellUpper is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"a NaN corner", [](Fields& f) { f["CellLower"].numbers[3] = NAN; },
     "model.CellLower and model.CellUpper, node 4, feature 1: the cell [NaN, 10] is not an interval"},
    {"corners swapped", [](Fields& f) { f["CellUpper"].numbers[9] = -0.5; },
     "model.CellLower and model.CellUpper, node 5, feature 2: the cell [0, -0.5] is not an interval"},
    {"children of three columns", [](Fields& f) { f["Children"] = HostValue::matrix(5, 3, std::vector<double>(15)); },
     "model.Children is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"complex children", [](Fields& f) { f["Children"].complex = true; },
     "model.Children must be a real numeric array"},
    {"sparse children", [](Fields& f) { f["Children"].sparse = true; }, "model.Children must be a real numeric array"},
    {"a fractional child", [](Fields& f) { f["Children"].numbers[2] = 3.5; },
     "model.Children, node 3 is 3.5; it must be an integer in 0..5"},
    {"a child beyond the nodes", [](Fields& f) { f["Children"].numbers[5] = 6; },
     "model.Children, node 1 is 6; it must be an integer in 0..5"},
    {"a cycle to the root", [](Fields& f) { f["Children"].numbers[7] = 1; },
     "model.Children, node 3: child 1 does not come after its parent in pre-order"},
    {"a node its own child", [](Fields& f) { f["Children"].numbers[2] = 3; },
     "model.Children, node 3: child 3 does not come after its parent in pre-order"},
    {"a shared child", [](Fields& f) { f["Children"].numbers[5] = 2; },
     "model.Children: node 3 must come next in pre-order (a node, its lower subtree, its upper subtree), "
     "but node 2 does"},
    {"halves in the wrong order",
     [](Fields& f) { f["Children"] = HostValue::matrix(5, 2, {2, 0, 5, 0, 0, 3, 0, 4, 0, 0}); },
     "model.Children: node 4 must come next in pre-order (a node, its lower subtree, its upper subtree), "
     "but node 5 does"},
    {"a cut without its upper half", [](Fields& f) { f["Children"].numbers[7] = 0; },
     "model.Children, node 3 is cut but lacks a child"},
    {"a leaf with children", [](Fields& f) { f["Children"] = HostValue::matrix(5, 2, {2, 4, 4, 0, 0, 3, 5, 5, 0, 0}); },
     "model.Children, node 2 is a leaf (CutFeature 0) but has children"},
    {"nodes no path reaches",
     [](Fields& f) {
       // Node 3 becomes a leaf, and the children are changed to match, so that nodes 4 and 5 are
       // well formed but have no parent. Had node 3 kept its children, it would be refused as a
       // leaf with children instead.
       f["CutFeature"] = HostValue::column({1, 0, 0, 0, 0});
       f["Children"] = HostValue::matrix(5, 2, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0});
     },
     "model.Children: node 4 is not reached from the root"},
    {"a label beyond K", [](Fields& f) { f["Label"] = HostValue::column({0, 0, 2, -1, 1}); },
     "model.Label, node 3 is 2; it must be an integer in -1..1"},
    {"a label below -1", [](Fields& f) { f["Label"] = HostValue::column({0, 0, 1, -2, 1}); },
     "model.Label, node 4 is -2; it must be an integer in -1..1"},
    {"a NaN label", [](Fields& f) { f["Label"] = HostValue::column({0, 0, 1, -1, NAN}); },
     "model.Label, node 5 is NaN; it must be an integer in -1..1"},
    {"counts of another class count", [](Fields& f) { f["ClassCounts"] = HostValue::matrix(5, 1, {4, 3, 1, 0, 1}); },
     "model.ClassCounts is 5 x 1; it must be 5 x 2 (one row per node)"},
    {"a negative count", [](Fields& f) { f["ClassCounts"].numbers[8] = -1; },
     "model.ClassCounts, node 4: a count must be a non-negative integer, not -1"},
    {"a fractional count", [](Fields& f) { f["ClassCounts"].numbers[4] = 0.5; },
     "model.ClassCounts, node 5: a count must be a non-negative integer, not 0.5"},
    {"counts past 32 bits",
     [](Fields& f) {
       // Entries 1 and 6 are both node 2, one per class. Each count is fine alone; together they
       // make 2147483648, one more than the limit.
       f["ClassCounts"].numbers[1] = 2147483647;
       f["ClassCounts"].numbers[6] = 1;
     },
     "model.ClassCounts, node 2: the counts add up to more than 2147483647"},
    {"weights of three classes",
     [](Fields& f) { f["ClassWeights"] = HostValue::matrix(5, 3, std::vector<double>(15)); },
     "model.ClassWeights is 5 x 3; it must be 5 x 2 (one row per node)"},
    {"an infinite weight", [](Fields& f) { f["ClassWeights"].numbers[1] = INFINITY; },
     "model.ClassWeights, node 2: a weight must be finite, not Inf"},
    {"a NaN weight", [](Fields& f) { f["ClassWeights"].numbers[9] = NAN; },
     "model.ClassWeights, node 5: a weight must be finite, not NaN"},
    {"weights whose sum overflows",
     [](Fields& f) {
       // Again the two classes of node 2: each weight is finite, but their sum of 2e308 is beyond
       // the largest double, about 1.8e308.
       f["ClassWeights"].numbers[1] = 1e308;
       f["ClassWeights"].numbers[6] = 1e308;
     },
     "model.ClassWeights, node 2: the weights' magnitudes add up to more than the largest double"},
    {"costs as a row", [](Fields& f) { f["Cost"] = HostValue::row({0, 0, 0, 0, 0}); },
     "model.Cost is 1 x 5; it must be 5 x 1 (one row per node)"},
    {"a wrong number of leaves", [](Fields& f) { f["NumLeaves"] = HostValue::scalar(4); },
     "model.NumLeaves must be 3, the number of leaves"},
    {"leaves as a vector", [](Fields& f) { f["NumLeaves"] = HostValue::row({3, 3}); },
     "model.NumLeaves must be a real scalar"},
    {"a wrong depth", [](Fields& f) { f["Depth"] = HostValue::scalar(1); },
     "model.Depth must be 2, the cuts on the longest path"},
};

TEST(ToolboxModel, RefusesEveryBrokenModelNamingTheField) {
  // The unchanged model must pass first; otherwise a refusal in the loop could come from the hand
  // model itself and not from the change.
  ASSERT_EQ(model_refusal(hand_model().value()).identifier, "");
  for (const BrokenModel& broken : kBrokenModels) {
    // A new copy for each row, so no change carries over to the next.
    Fields fields = hand_model();
    broken.change(fields);
    const Refusal refusal = model_refusal(fields.value());
    // The middle part of the identifier is the name given to model_from_value, and the same name
    // opens the message.
    EXPECT_EQ(refusal.identifier, "zelkor:zelkor_predict:model") << broken.what;
    EXPECT_EQ(refusal.message, std::string("zelkor_predict: ") + broken.message) << broken.what;
  }
}

TEST(ToolboxModel, RefusesWhatIsNotOneStruct) {
  // Two structs with one field each: the right type, but an array of two and not one model.
  HostValue two = HostValue::record_column({"NumFeatures"}, {HostValue::scalar(1), HostValue::scalar(1)});
  for (const HostValue& value : {HostValue::scalar(1), HostValue::text_value("model"), two}) {
    const Refusal refusal = model_refusal(value);
    EXPECT_EQ(refusal.identifier, "zelkor:zelkor_predict:model");
    EXPECT_EQ(refusal.message, "zelkor_predict: the model must be a struct made by zelkor_fit");
  }
  // The function that looks at the model names the call.
  const Refusal view = refusal_of([] { toolbox_check_model(HostValue::scalar(1), context_of("zelkor_view")); });
  EXPECT_EQ(view.identifier, "zelkor:zelkor_view:model");
  EXPECT_EQ(view.message, "zelkor_view: the model must be a struct made by zelkor_fit");
}

// A chain of cuts along x1 on [0, 1], each lower half a leaf: 16 cuts on
// one path are what classification follows, 17 are refused.
HostValue chain(int cuts) {
  // Every cut adds one leaf below it and the chain ends in one more: 16 cuts make 33 nodes, 17
  // make 35.
  const std::size_t nodes = 2 * static_cast<std::size_t>(cuts) + 1;
  std::vector<double> feature(nodes, 0), children(2 * nodes, 0);
  // In pre-order a cut sits at every even index and its lower half, a leaf, right after it; the
  // upper half is the next cut or, at the end, the last leaf. Counted from 1, the cut at index 2k
  // has children 2k + 2 and 2k + 3, so the root's are 2 and 3.
  for (std::size_t k = 0; k < static_cast<std::size_t>(cuts); ++k) {
    feature[2 * k] = 1;
    children[2 * k] = 2.0 * k + 2;
    children[nodes + 2 * k] = 2.0 * k + 3;
  }
  // MaxCuts and MaxDepth are left out on purpose of the test's aim: without a depth budget, a long
  // chain can be refused for its cuts along one feature and for nothing about its depth setting.
  Fields f;
  f["ClassNames"] = HostValue::column({0});
  f["NumFeatures"] = HostValue::scalar(1);
  f["Bounds"] = HostValue::matrix(2, 1, {0, 1});
  f["NumLeaves"] = HostValue::scalar(cuts + 1);
  f["Depth"] = HostValue::scalar(cuts);
  f["CutFeature"] = HostValue::column(feature);
  f["Children"] = HostValue::matrix(nodes, 2, children);
  // Every node gets the whole interval as its cell. The reader accepts this, as the chain of 16
  // shows, so the cells need not shrink along the chain.
  f["CellLower"] = HostValue::column(std::vector<double>(nodes, 0));
  f["CellUpper"] = HostValue::column(std::vector<double>(nodes, 1));
  f["Label"] = HostValue::column(std::vector<double>(nodes, 0));
  f["ClassCounts"] = HostValue::column(std::vector<double>(nodes, 1));
  f["ClassWeights"] = HostValue::column(std::vector<double>(nodes, 1));
  f["Cost"] = HostValue::column(std::vector<double>(nodes, 0));
  return f.value();
}

TEST(ToolboxModel, RefusesMoreThanSixteenCutsAlongAFeatureOnAPath) {
  // The pair of calls pins the limit from both sides: the same construction passes at 16 and fails
  // at 17.
  EXPECT_EQ(model_refusal(chain(16)).identifier, "");
  const Refusal refusal = model_refusal(chain(17));
  EXPECT_EQ(refusal.identifier, "zelkor:zelkor_predict:model");
  // The cut one too many is the seventeenth, k = 16, at index 32, which is node 33 counted from 1.
  EXPECT_EQ(refusal.message,
            "zelkor_predict: model.CutFeature, node 33: more than 16 cuts along feature 1 on one path");
}

TEST(ToolboxModel, TakesOlderModelsAndNumbersOfAnyClass) {
  // A model saved before the settings joined it: defaults in their place.
  Fields old = hand_model();
  for (const char* name : {"MaxCuts", "MaxDepth", "Mode", "Penalty", "PenaltyWeight", "LeafCost"}) old.erase(name);
  const Model model = model_from_value(old.value(), "zelkor_predict");
  // The default has one entry per feature, and the penalty weights below one per class, so the
  // vectors have the length a saved setting would have.
  EXPECT_EQ(model.max_cuts, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.max_depth, INFINITY);
  EXPECT_EQ(model.mode, 1);
  EXPECT_EQ(model.penalty, 2);
  EXPECT_EQ(model.penalty_weight, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.leaf_cost, 0);

  // Bounds and node arrays of integer classes are numbers like any other,
  // and predict as their doubles do.
  Fields integers = hand_model();
  for (const char* name : {"Bounds", "CutFeature", "Children", "Label", "ClassCounts", "NumLeaves"}) {
    // The name is already in the list, so neither lookup appends a field and the replacement keeps
    // its place.
    integers[name] = typed(integers[name], "int32");
  }
  integers["ClassNames"] = typed(integers["ClassNames"], "uint8");
  // Column by column: the points are (2, 0.5), which ends in node 2, and (7, -0.5), which ends in
  // node 4, the leaf without a class. Both the plain path and the fall back to the parent are thus
  // compared.
  const HostValue x = HostValue::matrix(2, 2, {2, 7, 0.5, -0.5});
  const Prediction a = predicted(hand_model().value(), x);
  const Prediction b = predicted(integers.value(), x);
  EXPECT_EQ(a.label.numbers, b.label.numbers);
  EXPECT_EQ(a.node.numbers, b.node.numbers);
}

// ---- Predictions worked out by hand.

TEST(ToolboxPredict, LabelsScoresAndLeavesOfTheHandModel) {
  // x1 in [0, 10] is cut at 5, x2 in [-1, 1] at 0; a value on a cut goes
  // to the upper half, one outside the bounds to the nearest face.
  const struct {
    double x1, x2;
    // The class's name as the user gave it, 10 or 20, not its position.
    double label;
    double score[2];
    // The leaf the point lands in, even when its label and scores are taken from the node above:
    // (7, -0.5) reports node 4 with the shares of node 3.
    double node;
  } kCases[] = {
      {2, 0.5, 10, {0.75, 0.25}, 2},          // node 2's own shares
      {7, -0.5, 20, {1.0 / 3, 2.0 / 3}, 4},   // a leaf without weight: node 3's class and shares
      {7, 0.5, 20, {1.0 / 3, 2.0 / 3}, 5},
      {5, 0, 20, {1.0 / 3, 2.0 / 3}, 5},      // both cuts' points go up
      {INFINITY, 5, 20, {1.0 / 3, 2.0 / 3}, 5},
      {-INFINITY, -INFINITY, 10, {0.75, 0.25}, 2},
      {4.999999, 1, 10, {0.75, 0.25}, 2},
  };
  const std::size_t m = std::size(kCases);
  std::vector<double> x(2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    // X has one row per observation and is stored by columns: all x1 first, then all x2.
    x[i] = kCases[i].x1;
    x[i + m] = kCases[i].x2;
  }
  const Prediction p = predicted(hand_model().value(), HostValue::matrix(m, 2, x));
  // The sizes are asserted before the loop indexes the results by them.
  ASSERT_EQ(p.label.size, (std::vector<std::size_t>{m, 1}));
  ASSERT_EQ(p.score.size, (std::vector<std::size_t>{m, 2}));
  ASSERT_EQ(p.node.size, (std::vector<std::size_t>{m, 1}));
  for (std::size_t i = 0; i < m; ++i) {
    EXPECT_EQ(p.label.numbers[i], kCases[i].label) << i;
    // Compared without tolerance: the weights add up exactly, so a share such as 0.125 / 0.375 is
    // rounded once, just as 1.0 / 3 is.
    EXPECT_EQ(p.score.numbers[i], kCases[i].score[0]) << i;
    EXPECT_EQ(p.score.numbers[i + m], kCases[i].score[1]) << i;
    EXPECT_EQ(p.node.numbers[i], kCases[i].node) << i;
  }

  // No observations: empty results of the right widths.
  const Prediction none = predicted(hand_model().value(), HostValue::matrix(0, 2, {}));
  EXPECT_EQ(none.label.size, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(none.score.size, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(none.node.size, (std::vector<std::size_t>{0, 1}));
}

TEST(ToolboxPredict, APathWithoutClassOrWeightGetsTheMissingLabelAndEvenShares) {
  // One leaf of three classes that holds no weight: no class anywhere.
  Fields f;
  // A char matrix with rows two characters wide; the width decides what a missing label looks
  // like.
  f["ClassNames"] = HostValue::text_rows({"ab", "cd", "ef"}, 2);
  f["NumFeatures"] = HostValue::scalar(1);
  f["Bounds"] = HostValue::matrix(2, 1, {0, 1});
  f["NumLeaves"] = HostValue::scalar(1);
  f["Depth"] = HostValue::scalar(0);
  // With a single node, N x 1 arrays are scalars and the two children form a row.
  f["CutFeature"] = HostValue::scalar(0);
  f["Children"] = HostValue::row({0, 0});
  f["CellLower"] = HostValue::scalar(0);
  f["CellUpper"] = HostValue::scalar(1);
  // The root itself has no class, so there is no node above to take one from.
  f["Label"] = HostValue::scalar(-1);
  f["ClassCounts"] = HostValue::row({0, 0, 0});
  f["ClassWeights"] = HostValue::row({0, 0, 0});
  f["Cost"] = HostValue::scalar(0);
  // The second value, 2, lies outside [0, 1] and is moved to the nearest face; it ends in the same
  // leaf.
  const Prediction rows = predicted(f.value(), HostValue::column({0.5, 2}));
  EXPECT_EQ(rows.label.type, HostValue::Type::text);
  EXPECT_EQ(rows.label.size, (std::vector<std::size_t>{2, 2}));
  // Rows of a char matrix share one width, so the missing label is two blanks and not an empty
  // string.
  EXPECT_EQ(rows.label.texts, (std::vector<std::string>{"  ", "  "}));
  // Two observations times three classes. Shares of a zero total cannot be formed by division, so
  // every class gets 1/3.
  EXPECT_EQ(rows.score.numbers, std::vector<double>(6, 1.0 / 3));
  EXPECT_EQ(rows.node.numbers, (std::vector<double>{1, 1}));

  f["ClassNames"] = HostValue::text_cells(3, 1, {"ab", "cd", "ef"});
  const Prediction list = predicted(f.value(), HostValue::scalar(0.5));
  EXPECT_EQ(list.label.type, HostValue::Type::text_list);
  // Strings in a cell may differ in length, so here the missing label is empty.
  EXPECT_EQ(list.label.texts, (std::vector<std::string>{""}));

  f["ClassNames"] = HostValue::column({1, 2, 3});
  // Numeric names use NaN, which is unequal to itself and so needs isnan. The at() makes an empty
  // result throw rather than read past the end.
  EXPECT_TRUE(std::isnan(predicted(f.value(), HostValue::scalar(0.5)).label.numbers.at(0)));
}

TEST(ToolboxPredict, ChecksOptionsThenTheModelThenX) {
  Fields broken = hand_model();
  // Any missing required field would do; Cost is the one the expected message names.
  broken.erase("Cost");
  const HostValue good = hand_model().value();
  const HostValue x = HostValue::matrix(1, 2, {1, 0});
  const std::vector<HostValue> threads{HostValue::text_value("Threads"), HostValue::scalar(2)};
  const struct {
    const char* what;
    // The first two cases carry two errors each, and the one reported shows which check comes
    // first: the unknown option wins over the broken model, the broken model over X with three
    // columns. The remaining cases have one error each.
    HostValue model, x;
    std::vector<HostValue> options;
    const char* identifier;
    const char* fragment;
  } kCases[] = {
      {"an unknown option, before the model", broken.value(), x,
       {HostValue::text_value("MaxCuts"), HostValue::scalar(1)}, "zelkor:zelkor_predict:unknownOption",
       "unknown option 'MaxCuts'"},
      {"a broken model, before X", broken.value(), HostValue::matrix(1, 3, {1, 2, 3}), threads,
       "zelkor:zelkor_predict:model", "the model lacks the field Cost"},
      {"X of three columns", good, HostValue::matrix(1, 3, {1, 2, 3}), threads, "zelkor:zelkor_predict:X",
       "X has 3 columns; the model has 2 features"},
      {"NaN in X", good, HostValue::matrix(1, 2, {NAN, 0}), threads, "zelkor:zelkor_predict:X", "NaN"},
      {"no threads", good, x, {HostValue::text_value("Threads"), HostValue::scalar(0)},
       "zelkor:zelkor_predict:Threads", "Threads must be a whole number"},
  };
  for (const auto& c : kCases) {
    const Refusal refusal = refusal_of([&] { predicted(c.model, c.x, c.options); });
    EXPECT_EQ(refusal.identifier, c.identifier) << c.what;
    // A fragment is enough here; the full wording of the model's refusals is pinned by the table
    // of broken models.
    EXPECT_NE(refusal.message.find(c.fragment), std::string::npos) << c.what << ": " << refusal.message;
    // Searching backwards from position 0 can match at the very start alone, so this tests that
    // the message begins with the function's name.
    EXPECT_EQ(refusal.message.rfind("zelkor_predict: ", 0), 0u) << c.what;
  }
}

}  // namespace
