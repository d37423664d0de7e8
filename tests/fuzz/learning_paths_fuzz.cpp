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
#include "fuzz_problem.h"

namespace {

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "learning_paths_fuzz: the paths differ in %s\n", what);
  std::abort();
}

// Leaving the allocator open lets vectors with a custom one be compared too. The empty case skips
// memcmp, since data() may then be null, which memcmp does not allow even for zero bytes.
template <class T, class Allocator>
bool same_bytes(const std::vector<T, Allocator>& a, const std::vector<T, Allocator>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Cost and volume are compared by their bits, so 0.0 and -0.0 differ; the integer links, cut and
// label need only ==.
bool same_node(const TreeNode& a, const TreeNode& b) {
  return std::memcmp(&a.ctr, &b.ctr, sizeof a.ctr) == 0 && std::memcmp(&a.volume, &b.volume, sizeof a.volume) == 0 &&
         a.lower == b.lower && a.upper == b.upper && a.cut_dir == b.cut_dir && a.nb_leaves == b.nb_leaves &&
         a.label == b.label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // The default range draws 1 to 3 dimensions and modes 0 to 3, with up to 4 cuts per dimension,
  // or 8 when there is only one.
  const FuzzProblem p = draw_problem(in, FuzzProblemRange{});
  const Settings settings = make_settings(p.request, p.classes.data(), p.classes.size());
  const PointSet points = p.points();
  const std::vector<uint16_t>& max_cuts = p.max_cuts;
  const std::vector<double>& weights = p.weights;
  Hooks hooks;
  hooks.write = fuzz_silent;
  LearningCounters plain_counters, packed_counters;
  // Both calls take the same arguments except for the path and the counters.
  const Tree plain = learn(settings, points, max_cuts, weights, hooks, LearningPath::plain, &plain_counters);
  const Tree packed = learn(settings, points, max_cuts, weights, hooks, LearningPath::packed, &packed_counters);

  // Must precede the loop, which indexes both node lists by the size of the first.
  if (plain.nodes.size() != packed.nodes.size()) differ("the number of nodes");
  for (std::size_t i = 0; i < plain.nodes.size(); ++i) {
    if (!same_node(plain.nodes[i], packed.nodes[i])) differ("a node");
  }
  if (!same_bytes(plain.counts, packed.counts)) differ("the counts");
  if (!same_bytes(plain.weights, packed.weights)) differ("the weights");
  // The counters can expose paths that worked differently yet ended in the same tree.
  if (plain_counters.level_sizes != packed_counters.level_sizes) differ("the level sizes");
  if (!same_bytes(plain_counters.empty_pens, packed_counters.empty_pens)) differ("the costs of empty cells");
  return 0;
}
