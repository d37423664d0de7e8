// SPDX-License-Identifier: GPL-3.0-or-later
// Random small valid problems learned under a depth budget on one thread
// and on three: the trees must agree in every bit, keep to both limits and
// add up (a cut node's points and cost are its halves'); where the budget
// binds nothing, they must be learning's without one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/depth_budget.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"
#include "fuzz_problem.h"

namespace {

// Aborting is what marks an input as failing: libFuzzer and the sanitizers treat it as a crash,
// while a normal return of 0 counts as a pass.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "depth_budget_fuzz: %s\n", what);
  std::abort();
}

bool same_tree(const Tree& a, const Tree& b) {
  // Sizes come first, so that the memcmp and the node loop below stay inside both trees.
  if (a.nodes.size() != b.nodes.size() || a.counts != b.counts || a.weights.size() != b.weights.size()) return false;
  // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, yet lets a NaN match a NaN with
  // the same bits.
  if (std::memcmp(a.weights.data(), b.weights.data(), a.weights.size() * sizeof(double)) != 0) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const TreeNode& x = a.nodes[i];
    const TreeNode& y = b.nodes[i];
    if (std::memcmp(&x.ctr, &y.ctr, sizeof x.ctr) != 0 || x.volume != y.volume || x.lower != y.lower ||
        x.upper != y.upper || x.cut_dir != y.cut_dir || x.nb_leaves != y.nb_leaves || x.label != y.label) {
      return false;
    }
  }
  return true;
}

// Walks the subtree of node with the cuts taken above it.
void check_subtree(const Tree& tree, int32_t node, std::vector<int32_t>& cuts, int32_t depth, int32_t max_depth,
                   const std::vector<uint16_t>& max_cuts) {
  const TreeNode& at = tree.nodes[static_cast<std::size_t>(node)];
  // A negative cut_dir marks a leaf, so the recursion ends here and its child indices are never
  // read.
  if (at.cut_dir < 0) {
    if (at.nb_leaves != 1) fault("a leaf counts more than one leaf");
    return;
  }
  const auto d = static_cast<std::size_t>(at.cut_dir);
  // depth counts the cuts above this node, so its own cut is number depth + 1. With max_depth 2, a
  // node at depth 1 may be cut, but one at depth 2 must be a leaf.
  if (depth + 1 > max_depth || cuts[d] + 1 > max_cuts[d]) fault("a path passes a limit");
  const TreeNode& lower = tree.nodes[static_cast<std::size_t>(at.lower)];
  const TreeNode& upper = tree.nodes[static_cast<std::size_t>(at.upper)];
  if (at.nb_leaves != lower.nb_leaves + upper.nb_leaves) fault("leaves do not add up");
  // The sum must match exactly, with no tolerance. Written as a negated ==, the test also faults
  // when a cost is NaN.
  if (!(at.ctr == lower.ctr + upper.ctr)) fault("a cut's cost is not its halves'");
  for (std::size_t s = 0; s < tree.slots(); ++s) {
    if (tree.counts_of(static_cast<std::size_t>(node))[s] !=
        tree.counts_of(static_cast<std::size_t>(at.lower))[s] + tree.counts_of(static_cast<std::size_t>(at.upper))[s]) {
      fault("points do not add up");
    }
  }
  // One counter vector serves the whole walk. The cut counts for both halves and is taken back
  // afterwards, so a sibling subtree sees only the cuts of its own ancestors.
  ++cuts[d];
  check_subtree(tree, at.lower, cuts, depth + 1, max_depth, max_cuts);
  check_subtree(tree, at.upper, cuts, depth + 1, max_depth, max_cuts);
  --cuts[d];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  FuzzProblemRange range;
  range.most_dim = 5;
  range.most_cuts_alone = 4;
  range.mode_0 = false;
  const FuzzProblem p = draw_problem(in, range);
  // Gives -1 to 6; an input that has run out gives -1.
  const int32_t max_depth = static_cast<int32_t>(in.pick(8)) - 1;
  const SettingsRequest& request = p.request;
  const std::vector<uint16_t>& max_cuts = p.max_cuts;
  const std::vector<double>& weights = p.weights;
  const std::size_t n = p.classes.size();
  const Settings settings = make_settings(request, p.classes.data(), p.classes.size());
  // Holds pointers into the coordinates and classes of p, which must outlive every learning call
  // below.
  const PointSet points = p.points();
  Hooks hooks;
  hooks.write = fuzz_silent;
  LearningOptions one;
  LearningOptions three;
  three.threads = 3;
  // The two option sets differ only in threads and task_cells, so a mismatch comes from how the
  // work is divided.
  three.task_cells = 1;
  const Tree alone = learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, one);
  const Tree shared = learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, three);
  if (!same_tree(alone, shared)) fault("one thread and three learn different trees");
  // With no binding budget, plain learning is the reference and the walk is skipped. Comparing
  // alone is enough, as shared has just matched it.
  if (!depth_budget_binds(max_cuts, max_depth)) {
    if (!same_tree(alone, learn(settings, points, max_cuts, weights, hooks, one))) {
      fault("a budget that binds nothing changes the tree");
    }
    return 0;
  }
  std::vector<int32_t> cuts(static_cast<std::size_t>(request.dim), 0);
  check_subtree(alone, 0, cuts, 0, max_depth, max_cuts);
  // Slot 0 holds a node's total. As the walk checked the sums at every cut, a root total of n
  // means the leaves together hold n points.
  if (alone.counts_of(0)[0] != static_cast<int32_t>(n)) fault("the root does not hold every point");
  return 0;
}
