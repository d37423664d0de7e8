/*
 * Copies a fitting problem into the shared run parameters, has the optimal tree built from bins of
 * a pool and rewrites it as flat pre-order arrays. The parameters are set first, since the mode
 * and penalty reach the engine through run_parameters() and not as arguments. Classes are 0-based
 * outside and 1-based inside, so they are shifted on the way in and back on the way out. The
 * values are copied out of the bins before the root is released.
 */
#include "toolbox/learn_tree.h"

#include "gateway/point_set.h"
#include "gateway/rademacher_table.h"
#include "gateway/run_parameters.h"
#include "learn/optimal_tree.h"
#include "tree/bin_pool.h"

namespace {

// The run parameters zelkor_core sets for 'penalty', 'pen_wt', 'cst_pen'
// given in that order: under the constant kind the weight is the cost of an
// empty half, and every other leaf costs leaf_cost.
void configure(const FitProblem& p) {
  RunParameters& rp = run_parameters();
  rp.reset();
  rp.DIM = p.dim;
  rp.NB_C = p.nb_classes;
  // Slot 0 holds the number of examples, slot c + 1 that of class c: classes 0, 1, 1 with NB_C 2
  // give {3, 1, 2}.
  rp.NB_TRAIN.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0);
  rp.NB_TRAIN[0] = static_cast<int32_t>(p.size());
  for (int32_t c : p.classes) ++rp.NB_TRAIN[static_cast<std::size_t>(c) + 1];
  rp.MODE = p.mode;
  rp.PENALTY = p.penalty;
  if (p.penalty == 1) {
    rp.EMPTY_PEN = p.pen_wt[0];
  } else {
    rp.pen_wt = p.pen_wt;
  }
  rp.cst_pen = p.leaf_cost;
  if (p.penalty == 3) build_rademacher_table();
}

struct Pending {
  const Bin* bin;
  int32_t parent;  // -1 for the root
  bool upper;
};

// Pre-order: a node, its lower subtree, its upper subtree. A child's cell is
// its parent's halved at the midpoint along the cut.
ModelTree flatten(const Bin& root, int32_t dim, int32_t nb_classes) {
  ModelTree tree;
  tree.dim = dim;
  tree.nb_classes = nb_classes;
  tree.nb_leaves = root.nb_leaves;
  tree.depth = root.depth();
  const auto d_count = static_cast<std::size_t>(dim);
  std::vector<Pending> pending{{&root, -1, false}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const Bin& bin = *next.bin;
    const auto node = static_cast<int32_t>(tree.size());
    if (next.parent < 0) {
      tree.cell_lower.insert(tree.cell_lower.end(), d_count, 0.0);
      tree.cell_upper.insert(tree.cell_upper.end(), d_count, 1.0);
    } else {
      const auto parent = static_cast<std::size_t>(next.parent);
      for (std::size_t d = 0; d < d_count; ++d) {
        tree.cell_lower.push_back(tree.cell_lower[parent * d_count + d]);
        tree.cell_upper.push_back(tree.cell_upper[parent * d_count + d]);
      }
      // Cells are stored node after node here. The child already holds a copy of its parent's
      // cell, so the midpoint can be taken from the child: [0.5, 1] gives 0.75.
      const std::size_t cut = node * d_count + static_cast<std::size_t>(tree.cut_feature[parent]);
      const double middle = (tree.cell_lower[cut] + tree.cell_upper[cut]) / 2;
      (next.upper ? tree.cell_lower : tree.cell_upper)[cut] = middle;
      (next.upper ? tree.upper : tree.lower)[parent] = node;
    }
    tree.cut_feature.push_back(bin.cut_dir);
    tree.lower.push_back(-1);
    tree.upper.push_back(-1);
    tree.label.push_back(bin.label < 0 ? -1 : bin.label - 1);
    tree.cost.push_back(bin.ctr);
    for (int32_t c = 1; c <= nb_classes; ++c) {
      tree.class_counts.push_back(bin.counts()[c]);
      tree.class_weights.push_back(bin.weights()[c]);
    }
    if (bin.cut_dir >= 0) {
      // The stack pops the last entry first, so the upper half is pushed before the lower one to
      // get pre-order.
      pending.push_back({bin.upper, node, true});
      pending.push_back({bin.lower, node, false});
    }
  }
  return tree;
}

}  // namespace

ModelTree learn_tree(const FitProblem& p) {
  configure(p);
  PointSet points;
  points.dim = p.dim;
  points.coords = p.coords;
  points.labels.reserve(p.size());
  for (int32_t c : p.classes) points.labels.push_back(c + 1);
  BinPool pool(p.nb_classes);
  Bin* root = build_optimal_tree(points, p.max_cuts, p.weights, pool, nullptr);
  ModelTree tree = flatten(*root, p.dim, p.nb_classes);
  pool.release(root);
  run_parameters().release_arrays();
  return tree;
}
