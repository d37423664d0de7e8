// SPDX-License-Identifier: GPL-3.0-or-later
// Random small valid problems learned along both paths, plain cells and
// packed keys: the two trees must agree in every bit of every node.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/optimal_tree.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"
#include "fuzz_input.h"

namespace {

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "learning_paths_fuzz: the paths differ in %s\n", what);
  std::abort();
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_node(const TreeNode& a, const TreeNode& b) {
  return std::memcmp(&a.ctr, &b.ctr, sizeof a.ctr) == 0 && std::memcmp(&a.volume, &b.volume, sizeof a.volume) == 0 &&
         a.lower == b.lower && a.upper == b.upper && a.cut_dir == b.cut_dir && a.nb_leaves == b.nb_leaves &&
         a.label == b.label;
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
  request.dim = 1 + static_cast<int32_t>(in.pick(3));
  const std::size_t n = 1 + in.pick(40);
  request.nb_c = 1 + static_cast<int32_t>(in.pick(4));
  request.mode = static_cast<int32_t>(in.pick(4));
  request.penalty = 1 + static_cast<int32_t>(in.pick(request.mode == 3 ? 4 : 3));
  request.cst_pen = in.flip() ? 0.0 : finite_value(in);
  request.empty_pen = request.penalty == 1 ? request.cst_pen : 0.0;
  request.pen_wt.assign(in.flip() ? 1 : static_cast<std::size_t>(request.nb_c), 0.0);
  for (double& w : request.pen_wt) w = finite_value(in);
  request.exper_mode = in.pick(4) == 0 ? 2 : 1;

  std::vector<uint16_t> max_cuts(static_cast<std::size_t>(request.dim));
  for (uint16_t& c : max_cuts) c = static_cast<uint16_t>(in.pick(request.dim == 1 ? 9 : 5));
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
  LearningCounters plain_counters, packed_counters;
  const Tree plain = learn(settings, points, max_cuts, weights, hooks, LearningPath::plain, &plain_counters);
  const Tree packed = learn(settings, points, max_cuts, weights, hooks, LearningPath::packed, &packed_counters);

  if (plain.nodes.size() != packed.nodes.size()) differ("the number of nodes");
  for (std::size_t i = 0; i < plain.nodes.size(); ++i) {
    if (!same_node(plain.nodes[i], packed.nodes[i])) differ("a node");
  }
  if (!same_bytes(plain.counts, packed.counts)) differ("the counts");
  if (!same_bytes(plain.weights, packed.weights)) differ("the weights");
  if (plain_counters.level_sizes != packed_counters.level_sizes) differ("the level sizes");
  if (!same_bytes(plain_counters.empty_pens, packed_counters.empty_pens)) differ("the costs of empty cells");
  return 0;
}
