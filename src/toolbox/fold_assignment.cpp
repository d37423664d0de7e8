// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/fold_assignment.h"

#include <cstddef>
#include <utility>

// Assigns examples to folds with a generator whose whole state is one 64-bit number.
// stratified_folds groups the examples by class, shuffles each group with draws from next() and
// deals them out. Unsigned arithmetic wraps, which the generator relies on.
uint64_t FoldRandom::next() {
  state += 0x9e3779b97f4a7c15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::vector<int32_t> stratified_folds(const std::vector<int32_t>& classes, int32_t nb_c, int32_t nb_folds,
                                      uint64_t seed) {
  // Classes count from 1, so there is one list more than classes and list 0 stays empty.
  std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(nb_c) + 1);
  for (std::size_t i = 0; i < classes.size(); ++i) members[static_cast<std::size_t>(classes[i])].push_back(i);
  FoldRandom random(seed);
  std::vector<int32_t> folds(classes.size(), 0);
  int32_t next_fold = 0;
  for (std::vector<std::size_t>& list : members) {
    for (std::size_t j = list.size(); j > 1; --j) std::swap(list[j - 1], list[random.below(j)]);
    for (const std::size_t i : list) {
      folds[i] = next_fold;
      // With 3 folds, a first class of 4 examples takes folds 0, 1, 2, 0 and the next class starts
      // at fold 1.
      next_fold = next_fold + 1 == nb_folds ? 0 : next_fold + 1;
    }
  }
  return folds;
}
