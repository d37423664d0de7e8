// SPDX-License-Identifier: GPL-3.0-or-later
// Stratified folds from a seed, without the host's random generator: the
// same seed gives the same folds in every host and on every platform.
#pragma once

#include <cstdint>
#include <vector>

// splitmix64, a small generator in 64-bit integer arithmetic only.
struct FoldRandom {
  uint64_t state;
  explicit FoldRandom(uint64_t seed) : state(seed) {}
  uint64_t next();
  // A draw in 0..bound-1 (bound > 0); the bias of the remainder is below
  // 2^-40 for any bound a data set can have.
  uint64_t below(uint64_t bound) { return next() % bound; }
};

// The fold 0..nb_folds-1 of each example of classes (1..nb_c). Each class's
// examples, in index order, are shuffled (Fisher-Yates, one generator for
// all classes in class order) and dealt out to the folds in turn; the deal
// goes on from one class to the next where the last one stopped, so the
// folds' sizes differ by at most one.
std::vector<int32_t> stratified_folds(const std::vector<int32_t>& classes, int32_t nb_c, int32_t nb_folds,
                                      uint64_t seed);
