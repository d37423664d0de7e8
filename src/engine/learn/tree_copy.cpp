// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/tree_copy.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/failure.h"

namespace {

// Copies a tree of bins into flat arrays in which every node's index follows from leaf counts
// alone. The calling thread first copies the top levels one at a time, until enough subtrees are
// waiting, and the team then copies one subtree per task. Subtrees fill separate index ranges, so
// tasks write without locks, but the arrays must have their full size before any node is copied.
struct Pending {
  const Bin* bin;
  int32_t index;  // its node
};

// Copies bin's node to index and returns its halves, lower first, with
// the nodes they go to (none for a leaf).
int copy_node(const Bin& bin, int32_t index, Tree& tree, Pending halves[2]) {
  const std::size_t slots = tree.slots();
  TreeNode& node = tree.nodes[static_cast<std::size_t>(index)];
  node.ctr = bin.ctr;
  node.volume = bin.volume;
  node.cut_dir = bin.cut_dir;
  node.nb_leaves = bin.nb_leaves;
  node.label = bin.label;
  std::copy(bin.counts(), bin.counts() + slots, tree.counts.begin() + static_cast<std::ptrdiff_t>(index * slots));
  std::copy(bin.weights(), bin.weights() + slots, tree.weights.begin() + static_cast<std::ptrdiff_t>(index * slots));
  if (bin.cut_dir < 0) {
    node.lower = -1;
    node.upper = -1;
    return 0;
  }
  node.lower = index + 1;
  // The lower subtree fills 2 L - 1 nodes from index + 1, so the upper one starts right behind it.
  // With index 10 and 3 lower leaves, the lower half takes 11 to 15 and the upper starts at 16.
  node.upper = index + 2 * bin.lower->nb_leaves;
  halves[0] = {bin.lower, node.lower};
  halves[1] = {bin.upper, node.upper};
  return 2;
}

void copy_subtree(Pending top, Tree& tree, const TaskCheck& check) {
  std::vector<Pending> pending{top};
  uint32_t since_check = 0;
  while (!pending.empty()) {
    if (++since_check == kPointsPerInterruptCheck) {
      since_check = 0;
      check();
    }
    const Pending next = pending.back();
    pending.pop_back();
    Pending halves[2];
    if (copy_node(*next.bin, next.index, tree, halves) == 2) {
      // The upper half goes on the stack first so that the lower is taken first, and nodes are
      // written in rising index order.
      pending.push_back(halves[1]);
      pending.push_back(halves[0]);
    }
  }
}

}  // namespace

Tree copy_tree(const Bin& root, const ClassSlots& classes, WorkerTeam& team) {
  // Widened before doubling, so that the product cannot overflow 32 bits ahead of the test below.
  const int64_t nodes = 2 * static_cast<int64_t>(root.nb_leaves) - 1;
  if (nodes > std::numeric_limits<int32_t>::max()) {
    fail("the learned tree has more nodes than a 32-bit index can reach");
  }
  Tree tree;
  tree.class_of = classes.class_of;
  const std::size_t slots = tree.slots();
  if (static_cast<std::size_t>(root.nb_c) + 1 != slots) fail_internal("Tree: bins and class slots disagree\n");
  // Every entry is written once below, most of them on the team, which
  // so also takes the fresh pages' first touch.
  tree.nodes.resize(static_cast<std::size_t>(nodes));
  tree.counts.resize(static_cast<std::size_t>(nodes) * slots);
  tree.weights.resize(static_cast<std::size_t>(nodes) * slots);

  std::vector<Pending> frontier{{&root, 0}};
  // Small trees and teams of one keep the root as the single task. Otherwise there are eight
  // subtrees or more per worker, to even out their sizes: four workers want 32.
  const std::size_t wanted = team.size() > 1 && nodes > (1 << 14) ? 8 * static_cast<std::size_t>(team.size()) : 1;
  while (frontier.size() < wanted) {
    std::vector<Pending> deeper;
    for (const Pending& p : frontier) {
      Pending halves[2];
      const int count = copy_node(*p.bin, p.index, tree, halves);
      for (int h = 0; h < count; ++h) deeper.push_back(halves[h]);
    }
    // Leaves add nothing to the next level, so the frontier can shrink or run out. An empty one
    // means every node is already copied, and without the break the loop would never end.
    frontier = std::move(deeper);
    if (frontier.empty()) break;
  }
  team.run(static_cast<int32_t>(frontier.size()), [&](int32_t t, int32_t worker) {
    copy_subtree(frontier[static_cast<std::size_t>(t)], tree, TaskCheck{&team, worker});
  });
  return tree;
}
