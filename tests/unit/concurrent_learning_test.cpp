// SPDX-License-Identifier: GPL-3.0-or-later
// Learnings share nothing: problems of every mode and penalty kind learned
// on several threads at once give, bit for bit, the trees and statistics
// they give one after another.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/learn/optimal_tree.h"
#include "engine/tree/tree.h"
#include "test_support.h"

namespace {

// Learns ten generated problems twice, first one after another and then with one thread per
// problem, and compares the outcomes pairwise. Each learning fills an Outcome with its tree, its
// statistics and the console text it produced. The run in turn is the reference, so it finishes
// before any thread starts, and results are compared only after all threads have been joined.
struct Outcome {
  Tree tree;
  TreeStatistics stats;
  std::string console;
};

// The output object is local to the call, so each learning writes to a console of its own. Text
// from another thread's learning could only appear here through state shared inside the engine.
Outcome learn_and_measure(const LearningProblem& p) {
  const Settings settings = p.settings();
  CapturedOutput output;
  Outcome outcome;
  outcome.tree = learn(settings, p.points(), p.max_cuts, p.weights, output.hooks());
  outcome.stats = compute_stats(outcome.tree, settings);
  outcome.console = output.console;
  return outcome;
}

bool same_nodes(const Tree& a, const Tree& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const TreeNode& x = a.nodes[i];
    const TreeNode& y = b.nodes[i];
    if (std::memcmp(&x.ctr, &y.ctr, sizeof x.ctr) != 0 || std::memcmp(&x.volume, &y.volume, sizeof x.volume) != 0 ||
        x.lower != y.lower || x.upper != y.upper || x.cut_dir != y.cut_dir || x.nb_leaves != y.nb_leaves ||
        x.label != y.label) {
      return false;
    }
  }
  return same_bytes(a.counts, b.counts) && same_bytes(a.weights, b.weights);
}

// Every mode with each penalty kind it takes, on random points; large
// enough that the learnings overlap in time.
std::vector<LearningProblem> problems() {
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<LearningProblem> all;
  for (int32_t mode = 1; mode <= 3; ++mode) {
    for (int32_t penalty = 1; penalty <= (mode == 3 ? 4 : 3); ++penalty) {
      LearningProblem p;
      p.dim = 2 + static_cast<int32_t>(all.size() % 2);
      p.max_cuts.assign(static_cast<std::size_t>(p.dim), static_cast<uint16_t>(p.dim == 2 ? 6 : 4));
      const int32_t n = 3000;
      const int32_t nb_c = mode == 3 ? 2 : 3;
      for (int32_t i = 0; i < n; ++i) {
        double score = 0.0;
        for (int32_t d = 0; d < p.dim; ++d) {
          p.coords.push_back(unit(rng));
          score += p.coords.back();
        }
        // The score lies in [0, dim), so the scaled value truncates to 0..nb_c-1, and one point in
        // ten moves up a class. With dim 2, nb_c 3 and score 1.5 this is 2, or 3 when moved, which
        // the modulo below wraps round to class 1.
        const auto label = static_cast<int32_t>(score * nb_c / p.dim) + (unit(rng) < 0.1 ? 1 : 0);
        p.labels.push_back(1 + label % nb_c);
        // MODE 3 sets class 1's weight against volume: make it dense.
        p.weights.push_back(unit(rng) * (mode == 3 ? 8.0 : 1.0) / n);
      }
      p.mode = mode;
      p.penalty = penalty;
      p.cst_pen = penalty == 1 ? 0.002 : 0.0;
      p.pen_wt = {0.05};
      p.exper_mode = 2;  // the progress lines too
      all.push_back(p);
    }
  }
  return all;
}

TEST(ConcurrentLearning, LearningsOnSeveralThreadsMatchTheSameLearningsInTurn) {
  const std::vector<LearningProblem> all = problems();
  std::vector<Outcome> in_turn;
  for (const LearningProblem& p : all) in_turn.push_back(learn_and_measure(p));

  // Sized before any thread starts: each thread assigns its own element, and the vector must not
  // reallocate meanwhile.
  std::vector<Outcome> at_once(all.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { at_once[i] = learn_and_measure(all[i]); });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE("MODE " + std::to_string(all[i].mode) + ", PENALTY " + std::to_string(all[i].penalty));
    EXPECT_GT(in_turn[i].tree.root().nb_leaves, 1) << "a problem worth learning";
    EXPECT_TRUE(same_nodes(at_once[i].tree, in_turn[i].tree));
    EXPECT_TRUE(same_bytes(at_once[i].stats.errors, in_turn[i].stats.errors));
    EXPECT_TRUE(same_bytes(at_once[i].stats.penalties, in_turn[i].stats.penalties));
    EXPECT_EQ(at_once[i].console, in_turn[i].console);
  }
}

}  // namespace
