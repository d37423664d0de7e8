// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/budget_tree.h"

#include <algorithm>
#include <cmath>

#include "engine/tree/bin.h"

namespace {

class TreeMaker {
 public:
  TreeMaker(const BudgetLevels& levels, const BudgetPoints& points, const Settings& settings, Tree& tree)
      : levels_(levels), points_(points), settings_(settings), tree_(tree), slots_(settings.slots.size()) {}

  // The node of a cell (level k, vector number, cell) holding members, and
  // below it its subtree; list is the cell's vector. Returns its leaves.
  int32_t make(int32_t k, uint64_t number, uint32_t cell, const std::vector<std::size_t>& members) {
    const std::size_t index = add_node();
    int32_t* counts = tree_.counts.data() + index * slots_;
    double* weights = tree_.weights.data() + index * slots_;
    for (const std::size_t p : members) {
      const auto slot = static_cast<std::size_t>(points_.slots[p]);
      ++counts[slot];
      weights[slot] += points_.weights[p];
    }
    sum_class_slots(counts, weights, counts, weights, nullptr, nullptr, static_cast<int32_t>(slots_) - 1);
    const double volume = std::ldexp(1.0, -k);
    tree_.nodes[index].volume = volume;
    tree_.nodes[index].label = new_leaf_label(weights, volume, settings_);
    tree_.nodes[index].ctr = levels_.cost(k, number, cell);
    const int32_t a = k < levels_.vectors().depth() ? levels_.choice(k, number, cell) : kLeafCell;
    if (a < 0) return 1;

    const int32_t cuts = static_cast<int32_t>(std::count(list_.begin(), list_.end(), a)) + 1;
    const int32_t shift = levels_.vectors().cap(a) - cuts;
    const uint16_t* position = points_.indices_of(a);
    std::vector<std::size_t> halves[2];
    for (const std::size_t p : members) halves[(position[p] >> shift) & 1u].push_back(p);
    const auto above = std::upper_bound(list_.begin(), list_.end(), a);
    const auto low = static_cast<int32_t>(list_.end() - above);
    const uint64_t finer = levels_.vectors().number_with(list_.data(), k, a);
    const uint32_t lower_cell = ((cell >> low) << (low + 1)) | (cell & ((1u << low) - 1));
    const auto place = above - list_.begin();
    list_.insert(above, a);
    int32_t leaves = 0;
    int32_t child[2];
    for (uint32_t half = 0; half < 2; ++half) {
      child[half] = static_cast<int32_t>(tree_.nodes.size());
      if (halves[half].empty()) {
        leaves += add_empty(k);
      } else {
        leaves += make(k + 1, finer, lower_cell | (half << low), halves[half]);
      }
    }
    list_.erase(list_.begin() + place);
    TreeNode& node = tree_.nodes[index];
    node.cut_dir = points_.dims[static_cast<std::size_t>(a)];
    node.lower = child[0];
    node.upper = child[1];
    node.nb_leaves = leaves;
    return leaves;
  }

 private:
  std::size_t add_node() {
    tree_.nodes.push_back(TreeNode::leaf());
    tree_.counts.resize(tree_.counts.size() + slots_, 0);
    tree_.weights.resize(tree_.weights.size() + slots_, 0.0);
    return tree_.nodes.size() - 1;
  }
  // An empty half of a cell of level k: a leaf without points, with its
  // parent's volume and the empty cost, as learning without a budget makes it.
  int32_t add_empty(int32_t k) {
    const std::size_t index = add_node();
    const double volume = std::ldexp(1.0, -k);
    tree_.nodes[index].volume = volume;
    tree_.nodes[index].label = new_leaf_label(tree_.weights.data() + index * slots_, volume, settings_);
    tree_.nodes[index].ctr = levels_.empty_cost(k);
    return 1;
  }

  const BudgetLevels& levels_;
  const BudgetPoints& points_;
  const Settings& settings_;
  Tree& tree_;
  const std::size_t slots_;
  std::vector<int32_t> list_;
};

}  // namespace

Tree make_budget_tree(const BudgetLevels& levels, const BudgetPoints& points, const Settings& settings) {
  Tree tree;
  tree.class_of = settings.slots.class_of;
  std::vector<std::size_t> everyone(points.count);
  for (std::size_t p = 0; p < points.count; ++p) everyone[p] = p;
  TreeMaker(levels, points, settings, tree).make(0, 0, 0, everyone);
  return tree;
}
