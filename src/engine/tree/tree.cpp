// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/tree.h"

#include <algorithm>

#include "engine/cells/cell.h"
#include "engine/failure.h"
#include "engine/tree/penalty.h"

// The descent keeps the resolution of the node being visited; at a cut along
// d the point goes to the half its index along d selects (odd: upper).
Classification classify(const Tree& tree, const double* coord, std::vector<uint16_t>& resolution) {
  std::fill(resolution.begin(), resolution.end(), uint16_t{0});
  int16_t answer = -1;
  std::size_t index = 0;
  while (true) {
    const TreeNode& node = tree.nodes[index];
    if (node.label >= 0) answer = node.label;
    if (node.cut_dir < 0) return Classification{static_cast<int32_t>(index), answer};
    const auto d = static_cast<std::size_t>(node.cut_dir);
    resolution[d] = static_cast<uint16_t>(resolution[d] + 1);
    const bool odd = (dyadic_index(coord[d], resolution[d]) & 1u) != 0;
    index = static_cast<std::size_t>(odd ? node.upper : node.lower);
  }
}

namespace {

double clamped(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace

// Every node's resolution vector is its parent's with one more halving
// along the parent's cut, so one walk with a single vector finds them all.
Classifier::Classifier(const Tree& tree, int32_t dim) : steps_(tree.nodes.size()) {
  std::vector<uint16_t> resolution(static_cast<std::size_t>(dim), 0);
  struct Pending {
    int32_t node;
    bool leaving;  // back from the node's subtree: undo its halving
  };
  std::vector<Pending> pending{{0, false}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const TreeNode& node = tree.nodes[static_cast<std::size_t>(next.node)];
    const auto d = static_cast<std::size_t>(node.cut_dir);
    if (next.leaving) {
      --resolution[d];
      continue;
    }
    Step& step = steps_[static_cast<std::size_t>(next.node)];
    step = Step{node.lower, node.upper, node.cut_dir, 0, node.label};
    if (node.cut_dir < 0) continue;
    step.resolution = ++resolution[d];
    pending.push_back({next.node, true});
    pending.push_back({node.upper, false});
    pending.push_back({node.lower, false});
  }
}

void Classifier::classify(const PointSet& points, int16_t* labels, int32_t* leaves, const Hooks* hooks) const {
  // Points descend kLanes at a time, so that the loads of one wait while
  // the others go on.
  constexpr std::size_t kLanes = 8;
  static_assert(kPointsPerInterruptCheck % kLanes == 0, "checks fall between blocks");
  for (std::size_t first = 0; first < points.size(); first += kLanes) {
    if (hooks != nullptr && first % kPointsPerInterruptCheck == 0 && first > 0) hooks->check_interrupt();
    const std::size_t lanes = std::min(kLanes, points.size() - first);
    int32_t at[kLanes];
    int16_t answer[kLanes];
    bool done[kLanes];
    for (std::size_t j = 0; j < lanes; ++j) {
      at[j] = 0;
      answer[j] = -1;
      done[j] = false;
    }
    for (std::size_t active = lanes; active > 0;) {
      for (std::size_t j = 0; j < lanes; ++j) {
        if (done[j]) continue;
        const Step& step = steps_[static_cast<std::size_t>(at[j])];
        if (step.label >= 0) answer[j] = step.label;
        if (step.dim < 0) {
          done[j] = true;
          --active;
          continue;
        }
        const double x = clamped(points.coord(first + j)[step.dim]);
        at[j] = (dyadic_index(x, step.resolution) & 1u) != 0 ? step.upper : step.lower;
      }
    }
    for (std::size_t j = 0; j < lanes; ++j) {
      labels[first + j] = answer[j];
      if (leaves != nullptr) leaves[first + j] = at[j];
    }
  }
}

void classify_points(const Tree& tree, const PointSet& points, int16_t* labels, int32_t* leaves, const Hooks* hooks) {
  Classifier(tree, points.dim).classify(points, labels, leaves, hooks);
}

int32_t depth(const Tree& tree) {
  int32_t deepest = 0;
  std::vector<std::pair<int32_t, int32_t>> pending{{0, 0}};  // node, its depth
  while (!pending.empty()) {
    const auto [index, level] = pending.back();
    pending.pop_back();
    const TreeNode& node = tree.nodes[static_cast<std::size_t>(index)];
    if (node.cut_dir < 0) {
      deepest = std::max(deepest, level);
    } else {
      pending.push_back({node.lower, level + 1});
      pending.push_back({node.upper, level + 1});
    }
  }
  return deepest;
}

TreeStatistics compute_stats(const Tree& tree, const Settings& settings) {
  if (settings.PENALTY < 1 || settings.PENALTY > 4) fail("PENALTY invalid in compute_stats");
  const auto classes = static_cast<std::size_t>(settings.NB_C) + 1;
  TreeStatistics stats;
  stats.errors.assign(classes, 0.0);
  stats.penalties.assign(classes, 0.0);
  const std::size_t slots = tree.slots();
  double first_leaf_volume = -1.0;

  // Depth first, the whole upper subtree of a cut before its lower one: the
  // order in which the sums are formed.
  std::vector<int32_t> pending{0};
  while (!pending.empty()) {
    const auto index = static_cast<std::size_t>(pending.back());
    pending.pop_back();
    const TreeNode& node = tree.nodes[index];
    if (node.cut_dir >= 0) {
      pending.push_back(node.lower);
      pending.push_back(node.upper);
      continue;
    }
    const double* weight = tree.weights_of(index);
    const int32_t* count = tree.counts_of(index);
    const int16_t label = node.label;
    if (settings.MODE != 3) {
      stats.errors[0] += label == -1 ? weight[0] : weight[0] - settings.slots.of_class(weight, label);
    }
    for (std::size_t s = 1; s < slots; ++s) {
      const auto c = static_cast<std::size_t>(tree.class_of[s]);
      if (static_cast<int32_t>(c) != label) stats.errors[c] += weight[s];
    }
    stats.penalties[0] += settings.cst_pen;
    if (settings.PENALTY != 1) {
      for (std::size_t s = 0; s < slots; ++s) {
        const auto c = static_cast<std::size_t>(tree.class_of[s]);
        stats.penalties[c] += unweighted_penalty(settings.PENALTY, count[s], static_cast<double>(settings.NB_TRAIN[c]),
                                                 node.volume, settings.rademacher_table);
      }
    }
    if (settings.MODE == 3 && label == 1) stats.volume_total += node.volume;
    if (first_leaf_volume < 0.0) first_leaf_volume = node.volume;
  }
  // A class without training points adds zero weight to its errors, and to
  // its penalties a term of 0/0 at every leaf, which the first makes NaN.
  if (settings.PENALTY != 1) {
    for (std::size_t c = 1; c < classes; ++c) {
      if (settings.slots.slot_of[c] != 0) continue;
      stats.penalties[c] += unweighted_penalty(settings.PENALTY, 0, 0.0, first_leaf_volume, settings.rademacher_table);
    }
  }
  return stats;
}
