// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/model.h"

#include <cmath>
#include <limits>
#include <utility>

#include "toolbox/data.h"
#include "toolbox/option_table.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Counts are held as int32_t in a Tree, so neither a count nor a node's total may exceed 2^31 - 1.
constexpr double kMostCount = 2147483647.0;
// Node and feature numbers become int32_t in tree_of, which sets the same limit for them.
constexpr double kMostIndex = 2147483647.0;

// ---- From a learned tree.

// Per node, a column per class: the value of the class's slot, 0 for a
// class learning kept no slot for.
template <typename Column>
std::vector<double> class_matrix(const Tree& tree, const Column& values, std::size_t classes) {
  const std::size_t nodes = tree.nodes.size();
  const std::size_t slots = tree.slots();
  std::vector<double> out(nodes * classes, 0.0);
  // Slot 0 is the sum over the classes and has no column. The tree keeps its values node after
  // node, the result column after column: with 2 nodes, a slot whose class_of is 3 fills out[4]
  // and out[5].
  for (std::size_t s = 1; s < slots; ++s) {
    const auto column = static_cast<std::size_t>(tree.class_of[s] - 1);
    for (std::size_t i = 0; i < nodes; ++i) out[i + column * nodes] = static_cast<double>(values[i * slots + s]);
  }
  return out;
}

// The cells in the unit cube, from the root's down: a child's cell is its
// parent's halved at the midpoint along the cut. Pre-order puts parents
// first.
void unit_cells(const Tree& tree, std::size_t dim, std::vector<double>& lower, std::vector<double>& upper) {
  const std::size_t nodes = tree.nodes.size();
  lower.assign(nodes * dim, 0.0);
  upper.assign(nodes * dim, 0.0);
  // Only the root's row gets its upper ends here; every other row is filled when its parent is
  // visited.
  for (std::size_t d = 0; d < dim; ++d) upper[d * nodes] = 1.0;
  for (std::size_t i = 0; i < nodes; ++i) {
    const TreeNode& node = tree.nodes[i];
    if (node.cut_dir < 0) continue;
    // Both children first take the whole cell of the parent, and only then is the end along the
    // cut moved. A cell [0.5, 1] becomes [0.5, 0.75] below and [0.75, 1] above.
    for (const int32_t half : {node.lower, node.upper}) {
      const auto child = static_cast<std::size_t>(half);
      for (std::size_t d = 0; d < dim; ++d) {
        lower[child + d * nodes] = lower[i + d * nodes];
        upper[child + d * nodes] = upper[i + d * nodes];
      }
    }
    const std::size_t at = static_cast<std::size_t>(node.cut_dir) * nodes;
    // The midpoint is read from the parent's row, which stays as it is while the children's rows
    // change.
    const double middle = (lower[i + at] + upper[i + at]) / 2;
    upper[static_cast<std::size_t>(node.lower) + at] = middle;
    lower[static_cast<std::size_t>(node.upper) + at] = middle;
  }
}

// ---- Reading a struct handed back. Every check names the field; the
// struct may come from anywhere (edited, saved by an older version, made
// by hand), so nothing is read before its type and shape are known.

std::string shape_text(const HostValue& value) {
  std::string text;
  for (std::size_t k = 0; k < value.size.size(); ++k) text += (k > 0 ? " x " : "") + std::to_string(value.size[k]);
  return text;
}

// NaN fails the comparisons and so is no integer in range; with finite limits, neither is an
// infinity.
bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

// Checks a host struct and fills model_ from it, field by field. The order in read() matters: the
// number of features, the classes and the number of nodes set the shapes that later fields are
// held to. A reader serves one read, as the finished model is moved out of it.
class ModelReader {
 public:
  ModelReader(const HostValue& value, const std::string& function) : value_(value), function_(function) {}

  Model read();

 private:
  [[noreturn]] void fail(const std::string& message) const { fail_call(function_, "model", message); }

  // Takes null, so a field that may be absent can be tested without a separate check.
  static bool is_numbers(const HostValue* value) { return value != nullptr && value->holds_real_numbers(); }

  const HostValue& field(const char* name) const {
    const HostValue* found = value_.field(name);
    if (found == nullptr) {
      fail(std::string("the model lacks the field ") + name + "; it must be a struct made by zelkor_fit");
    }
    return *found;
  }
  // Settles the type before any caller indexes numbers; the shape is still the caller's to check.
  const HostValue& number_field(const char* name) const {
    const HostValue& found = field(name);
    if (!is_numbers(&found)) fail(std::string("model.") + name + " must be a real numeric array");
    return found;
  }
  double scalar_field(const char* name) const {
    const HostValue& found = number_field(name);
    if (found.count() != 1) fail(std::string("model.") + name + " must be a real scalar");
    return found.numbers[0];
  }
  // A node array of nodes x cols; columns names cols in messages.
  const HostValue& node_field(const char* name, std::size_t cols, const std::string& columns) const {
    // Compares with nodes_, so it can be used only once read() has taken the number of nodes from
    // CutFeature.
    const HostValue& found = number_field(name);
    if (!found.is_matrix() || found.rows() != nodes_ || found.cols() != cols) {
      fail(std::string("model.") + name + " is " + shape_text(found) + "; it must be " + std::to_string(nodes_) +
           " x " + columns + " (one row per node)");
    }
    return found;
  }
  // Messages count nodes from 1, as the host's arrays do: index 0 is reported as node 1.
  std::string node_name(const char* name, std::size_t node) const {
    return std::string("model.") + name + ", node " + std::to_string(node + 1);
  }

  void read_class_names();
  void read_settings();
  // Column col of a node array: integers lowest..highest, copied as they are.
  std::vector<double> integer_column(const HostValue& array, std::size_t col, const char* name, double lowest,
                                     double highest) const;
  void check_cells() const;
  void check_structure() const;
  void check_counts() const;
  void check_weights() const;

  // Both references are borrowed, so the value and the function name must outlive the reader.
  const HostValue& value_;
  const std::string& function_;
  Model model_;
  // The number of rows of every node array; 0 until read() has seen CutFeature.
  std::size_t nodes_ = 0;
};

// Sorts the names by the form they came in and records it in kind, so that model_value can hand
// them back in that form. Each branch checks shape and content before it copies.
void ModelReader::read_class_names() {
  const HostValue& names = field("ClassNames");
  ClassNames& out = model_.class_names;
  const char* const kinds =
      "model.ClassNames must be a numeric or logical vector, a cell array of strings or a char matrix";
  if (names.type == HostValue::Type::number) {
    if (!is_numbers(&names)) fail(kinds);
    if (!names.is_vector() && !names.is_empty()) fail("model.ClassNames as numbers must be a vector");
    for (const double v : names.numbers) {
      // NaN is unequal even to itself, so no label could be matched with such a name.
      if (std::isnan(v)) fail("model.ClassNames must not hold NaN");
    }
    out.kind = ClassNames::Kind::numbers;
    // The host's numeric class is kept beside the values, which are held as doubles; model_value
    // puts it back.
    out.number_class = names.class_name;
    out.numbers = names.numbers;
  } else if (names.type == HostValue::Type::text) {
    if (!names.is_matrix()) fail("model.ClassNames as a char matrix must be 2-D, one name per row");
    const std::size_t width = names.cols();
    // A char matrix of no columns may come with its rows' texts left out.
    const bool rows_left_out = width == 0 && names.texts.empty();
    // Otherwise there must be one text per row, each as long as the matrix is wide.
    if (!rows_left_out && names.texts.size() != names.rows()) fail(kinds);
    for (const std::string& row : names.texts) {
      if (row.size() != width) fail(kinds);
    }
    out.kind = ClassNames::Kind::text_rows;
    out.width = width;
    // The rows left out are made up again as empty names, so a 3 x 0 matrix still names three
    // classes.
    out.texts = rows_left_out ? std::vector<std::string>(names.rows()) : names.texts;
  } else if (names.type == HostValue::Type::text_list) {
    // There must be a text for each cell, or the names and the classes would not pair up.
    if (names.texts.size() != names.count()) fail(kinds);
    if (!names.is_vector() && !names.is_empty()) fail("model.ClassNames as a cell array must be a vector");
    out.kind = ClassNames::Kind::text_list;
    out.texts = names.texts;
  } else if (names.class_name == "cell") {
    // A cell holding something other than char rows: a number, a nested
    // cell, a char matrix of several rows.
    fail("model.ClassNames as a cell array must hold one char row (or '') per class");
  } else {
    fail(kinds);
  }
  // From here on the number of names is the number of classes K, which the class arrays and
  // PenaltyWeight must match.
  const std::size_t K = out.size();
  if (K == 0) fail("model.ClassNames must name at least one class");
  if (K > static_cast<std::size_t>(kMostClasses)) {
    fail("model.ClassNames names " + std::to_string(K) + " classes; a model has at most " +
         std::to_string(kMostClasses));
  }
}

// Settings a model has kept since they joined it: checked when present,
// defaults (which prediction does not read) when an older model lacks them.
void ModelReader::read_settings() {
  // Needs the number of features and the class names already read, as they set the lengths of
  // MaxCuts, PredictorNames and PenaltyWeight.
  const std::size_t d = model_.num_features;
  const std::size_t K = model_.num_classes();
  // Zeros of the right length stand in for MaxCuts and PenaltyWeight, so both keep their shape
  // when the struct lacks them.
  model_.max_cuts.assign(d, 0.0);
  model_.penalty_weight.assign(K, 0.0);
  if (const HostValue* cuts = value_.field("MaxCuts")) {
    bool ok = is_numbers(cuts) && cuts->is_vector() && cuts->count() == d;
    // The loop runs only while ok holds, so no entry is read unless the type and the length are
    // right.
    for (std::size_t k = 0; ok && k < d; ++k) ok = is_integer_in(cuts->numbers[k], 0, kMostCutsPerDimension);
    if (!ok) {
      fail("model.MaxCuts must be " + std::to_string(d) + " integers in 0.." + std::to_string(kMostCutsPerDimension));
    }
    model_.max_cuts = cuts->numbers;
  }
  if (const HostValue* depth = value_.field("MaxDepth")) {
    // A value of the wrong type or shape becomes -1, which fails both tests below and so ends in
    // the same message.
    const double v = is_numbers(depth) && depth->count() == 1 ? depth->numbers[0] : -1.0;
    // The value for no limit is compared on its own, because the integer test accepts only numbers
    // up to kMostDepthBudget.
    if (!(v == kNoDepthLimit || is_integer_in(v, 0, kMostDepthBudget))) {
      fail("model.MaxDepth must be a whole number from 0, or Inf for no budget");
    }
    model_.max_depth = v;
  }
  if (const HostValue* mode = value_.field("Mode")) {
    if (!is_numbers(mode) || mode->count() != 1 || !is_integer_in(mode->numbers[0], 1, 3)) {
      fail("model.Mode must be 1, 2 or 3");
    }
    model_.mode = static_cast<int32_t>(mode->numbers[0]);
  }
  if (const HostValue* penalty = value_.field("Penalty")) {
    if (!is_numbers(penalty) || penalty->count() != 1 || !is_integer_in(penalty->numbers[0], 1, 4)) {
      fail("model.Penalty must be 1, 2, 3 or 4");
    }
    model_.penalty = static_cast<int32_t>(penalty->numbers[0]);
  }
  if (const HostValue* weight = value_.field("PenaltyWeight")) {
    bool ok = is_numbers(weight) && weight->is_vector() && weight->count() == K;
    // Finiteness is tested along with the sign, as an infinite weight would pass a test for >= 0
    // alone.
    for (std::size_t k = 0; ok && k < K; ++k) ok = std::isfinite(weight->numbers[k]) && weight->numbers[k] >= 0;
    if (!ok) fail("model.PenaltyWeight must be " + std::to_string(K) + " finite, non-negative values, one per class");
    model_.penalty_weight = weight->numbers;
  }
  model_.predictor_names.clear();
  // Names x1, x2, ... are set first and replaced as a whole when the struct has its own; given and
  // made-up names are never mixed.
  for (std::size_t j = 0; j < d; ++j) model_.predictor_names.push_back("x" + std::to_string(j + 1));
  if (const HostValue* names = value_.field("PredictorNames")) {
    // Both the number of cells and the number of texts must be d, since the loop below indexes the
    // texts.
    bool ok = names->type == HostValue::Type::text_list && names->count() == d && names->texts.size() == d;
    for (std::size_t j = 0; ok && j < d; ++j) ok = !names->texts[j].empty();
    if (!ok) fail("model.PredictorNames must be a cell array of " + std::to_string(d) + " names, one per feature");
    model_.predictor_names = names->texts;
  }
  // The two fields share one check, and the conditional expression at the end picks the member
  // that takes the value.
  for (const char* name : {"RowsDropped", "ResubstitutionLoss"}) {
    const HostValue* value = value_.field(name);
    if (value == nullptr) continue;
    if (!is_numbers(value) || value->count() != 1 || !std::isfinite(value->numbers[0])) {
      fail(std::string("model.") + name + " must be a finite scalar");
    }
    (std::string(name) == "RowsDropped" ? model_.rows_dropped : model_.resubstitution_loss) = value->numbers[0];
  }
  if (const HostValue* cost = value_.field("LeafCost")) {
    if (!is_numbers(cost) || cost->count() != 1 || !std::isfinite(cost->numbers[0]) || cost->numbers[0] < 0) {
      fail("model.LeafCost must be a finite, non-negative scalar");
    }
    model_.leaf_cost = cost->numbers[0];
  }
}

std::vector<double> ModelReader::integer_column(const HostValue& array, std::size_t col, const char* name,
                                                double lowest, double highest) const {
  // Host arrays are stored column after column, so with 5 nodes column 1 starts at entry 5. The
  // array must have passed a shape check first, or this pointer could run past its end.
  const double* values = array.numbers.data() + col * nodes_;
  for (std::size_t i = 0; i < nodes_; ++i) {
    if (!is_integer_in(values[i], lowest, highest)) {
      fail(node_name(name, i) + " is " + number_text(values[i]) + "; it must be an integer in " + number_text(lowest) +
           ".." + number_text(highest));
    }
  }
  return std::vector<double>(values, values + nodes_);
}

void ModelReader::check_cells() const {
  const std::size_t count = model_.cell_lower.size();
  // The index k runs down the columns: k % nodes_ is the node and k / nodes_ the feature. With 5
  // nodes, k = 7 is reported as node 3, feature 2.
  for (std::size_t k = 0; k < count; ++k) {
    const double lo = model_.cell_lower[k];
    const double hi = model_.cell_upper[k];
    // NaN needs its own test, because lo > hi is false for it. Equal ends pass, as they do in
    // Bounds.
    if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
      fail("model.CellLower and model.CellUpper, node " + std::to_string(k % nodes_ + 1) + ", feature " +
           std::to_string(k / nodes_ + 1) + ": the cell [" + number_text(lo) + ", " + number_text(hi) +
           "] is not an interval");
    }
  }
}

// Walks the nodes in pre-order from the root: each must come exactly where
// pre-order puts it, which rules out cycles, shared subtrees and nodes no
// path reaches. Along the way it keeps the cuts per feature on the path
// down to the node, which classification can follow up to 16.
void ModelReader::check_structure() const {
  const std::vector<double>& feature = model_.cut_feature;
  const double* lower = model_.children.data();
  const double* upper = model_.children.data() + nodes_;
  // Cuts per feature on the path to the current node; path lists the same cuts in order, so they
  // can be taken back.
  std::vector<int32_t> cuts(model_.num_features, 0);
  std::vector<std::size_t> path;  // the feature cut at each node above
  struct Pending {
    std::size_t node, depth;
  };
  std::vector<Pending> pending{{0, 0}};
  std::size_t expected = 0;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    // This also ends the walk on any input: expected grows by one per node visited, while child
    // numbers were already held to at most nodes_.
    if (node != expected) {
      fail("model.Children: node " + std::to_string(expected + 1) +
           " must come next in pre-order (a node, its lower subtree, its upper subtree), but node " +
           std::to_string(node + 1) + " does");
    }
    ++expected;
    // Takes back the cuts below the depth of this node. After a lower subtree that ended in a leaf
    // at depth 3, the root's upper child at depth 1 drops two of them.
    for (; path.size() > depth; path.pop_back()) --cuts[path.back()];
    if (feature[node] == 0) {
      if (lower[node] != 0 || upper[node] != 0) {
        fail(node_name("Children", node) + " is a leaf (CutFeature 0) but has children");
      }
      continue;
    }
    // A child number of 0 means none. It must be ruled out before 1 is subtracted below, where an
    // unsigned index would wrap around.
    if (lower[node] == 0 || upper[node] == 0) fail(node_name("Children", node) + " is cut but lacks a child");
    const auto d = static_cast<std::size_t>(feature[node]) - 1;
    // Tested before the new cut is counted, so a path may hold exactly kMostCutsPerDimension cuts
    // of one feature and fails at the next.
    if (cuts[d] >= kMostCutsPerDimension) {
      fail(node_name("CutFeature", node) + ": more than " + std::to_string(kMostCutsPerDimension) +
           " cuts along feature " + std::to_string(d + 1) + " on one path");
    }
    for (const double child : {lower[node], upper[node]}) {
      const auto c = static_cast<std::size_t>(child) - 1;
      // tree_of relies on this order too: it hands volumes down in one forward pass and adds up
      // leaves in one backward pass.
      if (c <= node) {
        fail(node_name("Children", node) + ": child " + std::to_string(c + 1) +
             " does not come after its parent in pre-order");
      }
    }
    path.push_back(d);
    ++cuts[d];
    // The upper child goes on the stack first, so the lower one and its whole subtree come off
    // before it.
    pending.push_back({static_cast<std::size_t>(upper[node]) - 1, depth + 1});
    pending.push_back({static_cast<std::size_t>(lower[node]) - 1, depth + 1});
  }
  // Rows remain that the walk never met. With 3 rows and a leaf as root, expected is 1 and node 2
  // is named.
  if (expected != nodes_) {
    fail("model.Children: node " + std::to_string(expected + 1) + " is not reached from the root");
  }
}

// Checks each count and then each node's total, which tree_of adds up in an int32_t. Two counts of
// 2000000000 pass one by one, but their sum does not.
void ModelReader::check_counts() const {
  const std::size_t K = model_.num_classes();
  for (std::size_t i = 0; i < nodes_; ++i) {
    double total = 0;
    for (std::size_t c = 0; c < K; ++c) {
      const double count = model_.class_counts[i + c * nodes_];
      if (!is_integer_in(count, 0, kMostCount)) {
        fail(node_name("ClassCounts", i) + ": a count must be a non-negative integer, not " + number_text(count));
      }
      total += count;
    }
    if (total > kMostCount) fail(node_name("ClassCounts", i) + ": the counts add up to more than 2147483647");
  }
}

// Scores divide a node's weights by their sum. Weights may be negative, as
// learning takes them, but each must be finite and so must the sum of their
// magnitudes, or the sums overflow and the shares are NaN.
void ModelReader::check_weights() const {
  const std::size_t K = model_.num_classes();
  for (std::size_t i = 0; i < nodes_; ++i) {
    double total = 0;
    for (std::size_t c = 0; c < K; ++c) {
      const double weight = model_.class_weights[i + c * nodes_];
      if (!std::isfinite(weight)) {
        fail(node_name("ClassWeights", i) + ": a weight must be finite, not " + number_text(weight));
      }
      // Magnitudes are added so that terms of opposite sign cannot hide an overflow: 1e308 and
      // 1e308 already give infinity, and so do 1e308 and -1e308.
      total += std::fabs(weight);
    }
    if (!std::isfinite(total)) {
      fail(node_name("ClassWeights", i) + ": the weights' magnitudes add up to more than the largest double");
    }
  }
}

Model ModelReader::read() {
  // The two lists of a record must be equally long, so that each field name has its value.
  if (value_.type != HostValue::Type::record || value_.count() != 1 ||
      value_.fields.size() != value_.field_names.size()) {
    fail("the model must be a struct made by zelkor_fit");
  }
  // All fields that must be there are looked up first, so a missing one is reported before any
  // fault in the content of another.
  for (const char* name : {"ClassNames", "NumFeatures", "Bounds", "NumLeaves", "Depth", "CutFeature", "Children",
                           "CellLower", "CellUpper", "Label", "ClassCounts", "ClassWeights", "Cost"}) {
    field(name);
  }

  const HostValue& features = field("NumFeatures");
  if (!is_numbers(&features) || features.count() != 1 || !is_integer_in(features.numbers[0], 1, kMostIndex)) {
    fail("model.NumFeatures must be a positive integer");
  }
  const auto d = static_cast<std::size_t>(features.numbers[0]);
  model_.num_features = d;
  const HostValue& bounds = field("Bounds");
  // The shape is settled before the loop indexes. The matrix is stored by columns, so feature j
  // has its lower end at 2 * j and its upper end right after it.
  bool bounds_ok = is_numbers(&bounds) && bounds.is_matrix() && bounds.rows() == 2 && bounds.cols() == d;
  for (std::size_t j = 0; bounds_ok && j < d; ++j) {
    const double lo = bounds.numbers[2 * j];
    const double hi = bounds.numbers[2 * j + 1];
    bounds_ok = std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
  }
  if (!bounds_ok) fail("model.Bounds must be 2 x " + std::to_string(d) + ", finite, lower ends in row 1");
  model_.bounds = bounds.numbers;
  read_class_names();
  const std::size_t K = model_.num_classes();

  // CutFeature sets the number of nodes N that the other arrays must match.
  const HostValue& cut_feature = number_field("CutFeature");
  nodes_ = cut_feature.rows();
  if (!cut_feature.is_matrix() || cut_feature.cols() != 1 || nodes_ == 0 || nodes_ > kMostIndex) {
    fail("model.CutFeature is " + shape_text(cut_feature) + "; it must be N x 1 (one row per node, at least one)");
  }
  const auto nodes_d = static_cast<double>(nodes_);
  const std::string d_text = std::to_string(d);
  const std::string K_text = std::to_string(K);
  // CellLower and ClassCounts have their shapes checked before any node value is read, so a
  // disagreement with NumFeatures or ClassNames is reported first.
  const HostValue& cell_lower = node_field("CellLower", d, d_text);
  const HostValue& counts = node_field("ClassCounts", K, K_text);
  // 0 marks a leaf; 1..d is the feature cut.
  model_.cut_feature = integer_column(cut_feature, 0, "CutFeature", 0, static_cast<double>(d));
  const HostValue& children = node_field("Children", 2, "2");
  // The lower children come first and the upper ones are appended, so model_.children keeps the N
  // x 2 column layout: node i has its upper child at i + nodes_. A leaf has 0 in both.
  model_.children = integer_column(children, 0, "Children", 0, nodes_d);
  const std::vector<double> upper = integer_column(children, 1, "Children", 0, nodes_d);
  model_.children.insert(model_.children.end(), upper.begin(), upper.end());
  // Labels are 0-based classes, with -1 for a node without one.
  model_.label = integer_column(node_field("Label", 1, "1"), 0, "Label", -1, static_cast<double>(K) - 1);
  model_.cell_lower = cell_lower.numbers;
  model_.cell_upper = node_field("CellUpper", d, d_text).numbers;
  check_cells();
  model_.class_counts = counts.numbers;
  check_counts();
  model_.class_weights = node_field("ClassWeights", K, K_text).numbers;
  check_weights();
  // After the node arrays, which say first whether the classes agree.
  read_settings();
  model_.cost = node_field("Cost", 1, "1").numbers;
  // Has to come before tree_of, which follows the child numbers without checking them.
  check_structure();

  // The counts of the tree's structure, which the struct must state.
  const Tree tree = tree_of(model_);
  // Counted from the rebuilt tree; the struct's own figures are only compared with it.
  const int32_t leaves = tree.root().nb_leaves;
  if (scalar_field("NumLeaves") != leaves) {
    fail("model.NumLeaves must be " + std::to_string(leaves) + ", the number of leaves");
  }
  const int32_t deepest = depth(tree);
  if (scalar_field("Depth") != deepest) {
    fail("model.Depth must be " + std::to_string(deepest) + ", the cuts on the longest path");
  }
  // With a budget of Inf this never fails, whatever the depth.
  if (deepest > model_.max_depth) {
    fail("model.MaxDepth is " + number_text(model_.max_depth) + ", but the tree has " + std::to_string(deepest) +
         " cuts on its longest path");
  }
  model_.num_leaves = leaves;
  model_.depth = deepest;
  // model_ is a member, so a plain return would copy all its arrays; the move leaves the reader
  // spent.
  return std::move(model_);
}

}  // namespace

// Fills the tree's part of a model whose number of features, bounds and class names are already
// set, since these give the sizes and the scale. Node and feature numbers become 1-based, and
// values are laid out column after column.
void set_tree(Model& model, const Tree& tree) {
  const std::size_t nodes = tree.nodes.size();
  const std::size_t dim = model.num_features;
  // Adds only the names that are missing: two given names and three features add x3.
  for (std::size_t j = model.predictor_names.size(); j < dim; ++j) model.predictor_names.push_back("x" + std::to_string(j + 1));
  model.cut_feature.assign(nodes, 0.0);
  model.children.assign(nodes * 2, 0.0);
  model.label.assign(nodes, 0.0);
  model.cost.assign(nodes, 0.0);
  for (std::size_t i = 0; i < nodes; ++i) {
    const TreeNode& node = tree.nodes[i];
    // Adding 1 turns the 0-based feature and children into host numbers and the -1 of a leaf into
    // 0.
    model.cut_feature[i] = node.cut_dir + 1.0;
    model.children[i] = node.lower + 1.0;
    model.children[i + nodes] = node.upper + 1.0;
    // The tree's classes start at 1 and the model's at 0: label 3 is stored as 2, and a negative
    // label as -1.
    model.label[i] = node.label < 0 ? -1.0 : node.label - 1.0;
    model.cost[i] = node.ctr;
  }
  // The cells are first made in the unit cube and then rescaled in place, each feature with its
  // own pair of bounds.
  unit_cells(tree, dim, model.cell_lower, model.cell_upper);
  for (std::size_t j = 0; j < dim; ++j) {
    const double lo = model.bounds[2 * j];
    const double hi = model.bounds[2 * j + 1];
    for (std::size_t i = 0; i < nodes; ++i) {
      double& lower = model.cell_lower[i + j * nodes];
      double& upper = model.cell_upper[i + j * nodes];
      lower = user_units(lower, lo, hi);
      upper = user_units(upper, lo, hi);
    }
  }
  const std::size_t classes = model.num_classes();
  model.class_counts = class_matrix(tree, tree.counts, classes);
  model.class_weights = class_matrix(tree, tree.weights, classes);
  model.num_leaves = tree.root().nb_leaves;
  model.depth = depth(tree);
}

// Builds the struct that ModelReader takes apart, so a field's name, shape or layout can change
// only in both places at once.
HostValue model_value(const Model& model) {
  const std::size_t nodes = model.num_nodes();
  const std::size_t d = model.num_features;
  const std::size_t K = model.num_classes();
  const ClassNames& names = model.class_names;
  HostValue class_names;
  switch (names.kind) {
    case ClassNames::Kind::numbers:
      // Names given as a row also come back as a column; the values are doubles, and the host's
      // class is restored after them.
      class_names = HostValue::column(names.numbers);
      class_names.class_name = names.number_class;
      break;
    case ClassNames::Kind::text_list:
      class_names = HostValue::text_cells(K, 1, names.texts);
      break;
    case ClassNames::Kind::text_rows:
      class_names = HostValue::text_rows(names.texts, names.width);
      break;
  }
  // Node arrays have one row per node, while settings per feature or per class are rows.
  return HostValue::record_of({
      {"ClassNames", std::move(class_names)},
      {"PredictorNames", HostValue::text_cells(1, d, model.predictor_names)},
      {"NumFeatures", HostValue::scalar(static_cast<double>(d))},
      {"Bounds", HostValue::matrix(2, d, model.bounds)},
      {"MaxCuts", HostValue::row(model.max_cuts)},
      {"MaxDepth", HostValue::scalar(model.max_depth)},
      {"Mode", HostValue::scalar(model.mode)},
      {"Penalty", HostValue::scalar(model.penalty)},
      {"PenaltyWeight", HostValue::row(model.penalty_weight)},
      {"LeafCost", HostValue::scalar(model.leaf_cost)},
      {"RowsDropped", HostValue::scalar(model.rows_dropped)},
      {"ResubstitutionLoss", HostValue::scalar(model.resubstitution_loss)},
      {"NumLeaves", HostValue::scalar(model.num_leaves)},
      {"Depth", HostValue::scalar(model.depth)},
      {"CutFeature", HostValue::column(model.cut_feature)},
      {"Children", HostValue::matrix(nodes, 2, model.children)},
      {"CellLower", HostValue::matrix(nodes, d, model.cell_lower)},
      {"CellUpper", HostValue::matrix(nodes, d, model.cell_upper)},
      {"Label", HostValue::column(model.label)},
      {"ClassCounts", HostValue::matrix(nodes, K, model.class_counts)},
      {"ClassWeights", HostValue::matrix(nodes, K, model.class_weights)},
      {"Cost", HostValue::column(model.cost)},
  });
}

// The reader is a temporary that lives until the call ends, so its references to both arguments
// stay valid throughout.
Model model_from_value(const HostValue& value, const std::string& function) {
  return ModelReader(value, function).read();
}

// Turns the model's arrays back into a tree, undoing the shifts of set_tree; the cells are not
// needed for it. Child numbers are used as indices unchecked, and both passes over the nodes need
// children to come after their parents.
Tree tree_of(const Model& model) {
  const std::size_t nodes = model.num_nodes();
  const std::size_t classes = model.num_classes();
  Tree tree;
  // Every class gets a slot here, even one without examples, whereas a learned tree may lack some.
  for (std::size_t c = 1; c <= classes; ++c) tree.class_of.push_back(static_cast<int32_t>(c));
  // Nodes start as leaves, and a real leaf keeps the leaf count it gets here, on which the
  // backward pass builds.
  tree.nodes.assign(nodes, TreeNode::leaf());
  for (std::size_t i = 0; i < nodes; ++i) {
    TreeNode& node = tree.nodes[i];
    node.cut_dir = static_cast<int32_t>(model.cut_feature[i]) - 1;
    node.lower = static_cast<int32_t>(model.children[i]) - 1;
    node.upper = static_cast<int32_t>(model.children[i + nodes]) - 1;
    // Back to 1-based classes: label 2 becomes 3, and -1 stays.
    node.label = static_cast<int16_t>(model.label[i] < 0 ? -1 : model.label[i] + 1);
    node.ctr = model.cost[i];
    // The root has the whole cube and each cut halves the volume, so a node three cuts down gets
    // 0.125. Going forward, a node's volume is set before its children need it.
    if (i == 0) node.volume = 1.0;
    if (node.cut_dir >= 0) {
      tree.nodes[static_cast<std::size_t>(node.lower)].volume = node.volume / 2;
      tree.nodes[static_cast<std::size_t>(node.upper)].volume = node.volume / 2;
    }
  }
  // Backward, both children have their final counts before the parent adds them: two leaves of 1
  // give 2. Testing before the decrement lets the unsigned index stop after node 0.
  for (std::size_t i = nodes; i-- > 0;) {
    TreeNode& node = tree.nodes[i];
    if (node.cut_dir >= 0) {
      node.nb_leaves = tree.nodes[static_cast<std::size_t>(node.lower)].nb_leaves +
                       tree.nodes[static_cast<std::size_t>(node.upper)].nb_leaves;
    }
  }
  // Slots 1..K per node, slot 0 their sum in class order, as learning keeps them.
  const std::size_t slots = classes + 1;
  tree.counts.assign(nodes * slots, 0);
  tree.weights.assign(nodes * slots, 0.0);
  for (std::size_t i = 0; i < nodes; ++i) {
    int32_t count_total = 0;
    double weight_total = 0;
    for (std::size_t c = 0; c < classes; ++c) {
      // The cast and the int32_t total below hold because check_counts has limited both each count
      // and the sum per node.
      const auto count = static_cast<int32_t>(model.class_counts[i + c * nodes]);
      const double weight = model.class_weights[i + c * nodes];
      // The layout changes from columns to node after node. With 3 nodes and 2 classes, class 1 of
      // node 1 is read at 1 + 1 * 3 = 4 and stored at 1 * 3 + 1 + 1 = 5.
      tree.counts[i * slots + c + 1] = count;
      tree.weights[i * slots + c + 1] = weight;
      count_total += count;
      weight_total += weight;
    }
    tree.counts[i * slots] = count_total;
    tree.weights[i * slots] = weight_total;
  }
  return tree;
}
