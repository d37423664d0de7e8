// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's model: the settings it was learned with and the tree as
// flat node arrays, in the layout the host's struct shows (matrices column
// after column, node and class indices as the struct gives them). It
// converts to the struct a user keeps and back, with every field checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "toolbox/host_value.h"

// The class names, sorted, in the kind of value the labels came in.
struct ClassNames {
  enum class Kind {
    numbers,    // numeric or logical labels: a K x 1 double column
    text_list,  // a cell array of texts: a K x 1 cell column
    text_rows,  // a char matrix, one label per row: K rows of one width
  };
  Kind kind = Kind::numbers;
  // numbers: the labels' own class ("double", "logical", "int32", ...),
  // which predictions come back in.
  std::string number_class = "double";
  std::vector<double> numbers;
  std::vector<std::string> texts;
  std::size_t width = 0;  // text_rows

  std::size_t size() const { return kind == Kind::numbers ? numbers.size() : texts.size(); }
};

// A model's MaxDepth without a budget.
constexpr double kNoDepthLimit = std::numeric_limits<double>::infinity();

// The model's MaxDepth of a learning's budget (kNoDepthBudget: none).
inline double depth_value(int32_t max_depth) {
  return max_depth < 0 ? kNoDepthLimit : static_cast<double>(max_depth);
}

struct Model {
  ClassNames class_names;
  std::vector<std::string> predictor_names;  // d, "x1".."xd" unless named
  std::size_t num_features = 0;        // d
  std::vector<double> bounds;          // 2 x d: per feature its lower, then its upper end
  std::vector<double> max_cuts;        // d
  double max_depth = kNoDepthLimit;    // the most cuts on any path over all features; Inf for none
  int32_t mode = 1;
  int32_t penalty = 2;
  std::vector<double> penalty_weight;  // K
  double leaf_cost = 0.0;
  double rows_dropped = 0;             // training rows left out for a missing label or value
  double resubstitution_loss = 0;      // the weighted share of the training rows predicted wrongly
  int32_t num_leaves = 1;
  int32_t depth = 0;
  // One row per node in pre-order (a node, its lower subtree, its upper
  // subtree; the root first).
  std::vector<double> cut_feature;    // N: the 1-based feature cut, 0 for a leaf
  std::vector<double> children;       // N x 2: 1-based [lower upper], 0 0 for a leaf
  std::vector<double> cell_lower;     // N x d, in the units of X
  std::vector<double> cell_upper;     // N x d
  std::vector<double> label;          // N: class 0..K-1, -1 where the node has none
  std::vector<double> class_counts;   // N x K
  std::vector<double> class_weights;  // N x K
  std::vector<double> cost;           // N

  std::size_t num_nodes() const { return cut_feature.size(); }
  std::size_t num_classes() const { return class_names.size(); }
};

// The model of a learned tree (classes 1..K of the engine, slots for those
// learning kept), with the settings it was learned with already set in
// model; cells go back to the units of model.bounds.
void set_tree(Model& model, const Tree& tree);

// The struct a user keeps, fields in the documented order.
HostValue model_value(const Model& model);

// The model in a struct handed back: every field checked before it is read
// (shapes, types, ranges, the tree's structure, class names and weights).
// A bad one fails with identifier zelkor:<function>:model and a message
// naming the field.
Model model_from_value(const HostValue& value, const std::string& function);

// The engine's tree of a checked model: what classification walks.
Tree tree_of(const Model& model);

// Per feature, its cuts' share of the cost the tree's cuts save.
std::vector<double> feature_importance(const Model& model);
