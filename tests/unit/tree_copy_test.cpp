// SPDX-License-Identifier: GPL-3.0-or-later
// The learned tree copied out on a team, subtrees apart, is the one-thread
// copy node for node, on a tree large enough to be split among eight.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/learn/optimal_tree.h"
#include "engine/learn/tree_copy.h"
#include "engine/learn/worker_team.h"
#include "engine/tree/bin_pool.h"
#include "engine/tree/tree.h"
#include "test_support.h"

namespace {

// Learns one tree from random labels, copies it on the calling thread as the reference, then
// copies the same bins again on teams of 1, 3 and 8 workers. Each team copy must match the
// reference in node order, counts, weights and class list, with doubles compared bit for bit.
TEST(TreeCopy, OnATeamItIsTheCopyOfOneThread) {
  LearningProblem p;
  p.dim = 2;
  // Eight cuts along each of two dimensions allow up to 2^16 = 65536 leaves, well above the 8192
  // required below.
  p.max_cuts = {8, 8};
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int32_t n = 40000;
  for (int32_t i = 0; i < n; ++i) {
    p.coords.push_back(unit(rng));
    p.coords.push_back(unit(rng));
    p.labels.push_back(1 + static_cast<int32_t>(rng() % 3));  // noise: a large tree
    p.weights.push_back(1.0 / n);
  }
  p.penalty = 0;
  const Settings settings = p.settings();
  BinPool pool(settings);
  Bin* root = build_optimal_tree(settings, p.points(), p.max_cuts, p.weights, pool, Hooks());
  ASSERT_GT(root->nb_leaves, 1 << 13) << "a tree worth splitting";
  const Tree expected = copied(*root, settings.slots);  // on one thread
  for (int32_t threads : {1, 3, 8}) {
    WorkerTeam team(threads);
    const Tree copy = copy_tree(*root, settings.slots, team);
    ASSERT_EQ(copy.nodes.size(), expected.nodes.size()) << threads << " threads";
    // memcmp is stricter than == on doubles: it tells 0.0 from -0.0.
    bool same = copy.class_of == expected.class_of && copy.counts == expected.counts &&
                std::memcmp(copy.weights.data(), expected.weights.data(), copy.weights.size() * sizeof(double)) == 0;
    for (std::size_t i = 0; same && i < copy.nodes.size(); ++i) {
      const TreeNode& a = copy.nodes[i];
      const TreeNode& b = expected.nodes[i];
      // Fields are compared singly because a memcmp of whole nodes would include any padding.
      // Equal lower and upper indices mean the same layout, not just the same shape.
      same = std::memcmp(&a.ctr, &b.ctr, sizeof a.ctr) == 0 && std::memcmp(&a.volume, &b.volume, sizeof a.volume) == 0 &&
             a.lower == b.lower && a.upper == b.upper && a.cut_dir == b.cut_dir && a.nb_leaves == b.nb_leaves &&
             a.label == b.label;
    }
    EXPECT_TRUE(same) << threads << " threads";
  }
  // Every copy reads the bins under root, so they go back to the pool only after the last team.
  pool.release(root);
}

}  // namespace
