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
#include "fuzz_input.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "depth_budget_fuzz: %s\n", what);
  std::abort();
}

bool same_tree(const Tree& a, const Tree& b) {
  if (a.nodes.size() != b.nodes.size() || a.counts != b.counts || a.weights.size() != b.weights.size()) return false;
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
  if (at.cut_dir < 0) {
    if (at.nb_leaves != 1) fault("a leaf counts more than one leaf");
    return;
  }
  const auto d = static_cast<std::size_t>(at.cut_dir);
  if (depth + 1 > max_depth || cuts[d] + 1 > max_cuts[d]) fault("a path passes a limit");
  const TreeNode& lower = tree.nodes[static_cast<std::size_t>(at.lower)];
  const TreeNode& upper = tree.nodes[static_cast<std::size_t>(at.upper)];
  if (at.nb_leaves != lower.nb_leaves + upper.nb_leaves) fault("leaves do not add up");
  if (!(at.ctr == lower.ctr + upper.ctr)) fault("a cut's cost is not its halves'");
  for (std::size_t s = 0; s < tree.slots(); ++s) {
    if (tree.counts_of(static_cast<std::size_t>(node))[s] !=
        tree.counts_of(static_cast<std::size_t>(at.lower))[s] + tree.counts_of(static_cast<std::size_t>(at.upper))[s]) {
      fault("points do not add up");
    }
  }
  ++cuts[d];
  check_subtree(tree, at.lower, cuts, depth + 1, max_depth, max_cuts);
  check_subtree(tree, at.upper, cuts, depth + 1, max_depth, max_cuts);
  --cuts[d];
}

double finite_value(FuzzInput& in) {
  static const double values[] = {0.0, 0.01, 0.05, 0.1, 0.3, 1.0, 2.0, -0.1, -1.0, 1e-9};
  return in.one_of(values);
}

void silent(void*, Channel, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  SettingsRequest request;
  request.dim = 1 + static_cast<int32_t>(in.pick(5));
  const std::size_t n = 1 + in.pick(40);
  request.nb_c = 1 + static_cast<int32_t>(in.pick(4));
  request.mode = 1 + static_cast<int32_t>(in.pick(3));
  if (request.mode == 3) request.nb_c = 2;
  request.penalty = 1 + static_cast<int32_t>(in.pick(request.mode == 3 ? 4 : 3));
  request.cst_pen = in.flip() ? 0.0 : finite_value(in);
  request.empty_pen = request.penalty == 1 ? request.cst_pen : 0.0;
  request.pen_wt.assign(in.flip() ? 1 : static_cast<std::size_t>(request.nb_c), 0.0);
  for (double& w : request.pen_wt) w = finite_value(in);

  std::vector<uint16_t> max_cuts(static_cast<std::size_t>(request.dim));
  for (uint16_t& c : max_cuts) c = static_cast<uint16_t>(in.pick(5));
  const int32_t max_depth = static_cast<int32_t>(in.pick(8)) - 1;
  std::vector<double> coords(n * static_cast<std::size_t>(request.dim));
  for (double& x : coords) x = in.flip() ? in.pick(17) / 16.0 : in.byte() / 255.0;  // cell edges and 1.0 exactly
  std::vector<int32_t> classes(n);
  for (int32_t& c : classes) c = 1 + static_cast<int32_t>(in.pick(static_cast<unsigned>(request.nb_c)));
  std::vector<double> weights = equal_weights(n);
  if (in.flip()) {
    for (double& w : weights) w = in.pick(4) == 0 ? finite_value(in) : 1.0 / static_cast<double>(n);
  }

  const Settings settings = make_settings(request, classes.data(), classes.size());
  const PointSet points{request.dim, n, coords.data(), classes.data()};
  Hooks hooks;
  hooks.write = silent;
  LearningOptions one;
  LearningOptions three;
  three.threads = 3;
  three.task_cells = 1;
  const Tree alone = learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, one);
  const Tree shared = learn_within_depth(settings, points, max_cuts, max_depth, weights, hooks, three);
  if (!same_tree(alone, shared)) fault("one thread and three learn different trees");
  if (!depth_budget_binds(max_cuts, max_depth)) {
    if (!same_tree(alone, learn(settings, points, max_cuts, weights, hooks, one))) {
      fault("a budget that binds nothing changes the tree");
    }
    return 0;
  }
  std::vector<int32_t> cuts(static_cast<std::size_t>(request.dim), 0);
  check_subtree(alone, 0, cuts, 0, max_depth, max_cuts);
  if (alone.counts_of(0)[0] != static_cast<int32_t>(n)) fault("the root does not hold every point");
  return 0;
}
