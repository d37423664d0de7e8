// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_cv's default grid: the penalty weights of each kind, and the
// MaxCuts choices from a ranking of the features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/data.h"

// Each choice's cut limits, one per feature: the top q features by their
// ratio of between- to within-class variance (ties by position) m cuts
// each, for q = 2, 4 and 8 (at most d), m the largest value up to 8 with
// (m + 1)^q within a budget of resolution vectors set by n; with one choice
// only, a second of half as many cuts.
std::vector<std::vector<uint16_t>> default_cut_choices(const DataMatrix& x, const std::vector<int32_t>& classes,
                                                       std::size_t num_classes);

// The default weights of a penalty kind for folds of the data: 20 spaced
// evenly in log between a near-full tree and a single leaf, rounded to 3
// significant digits, sorted, repeats dropped. weights holds each
// example's weight (1 each without 'Weights'); weighted says 'Weights' was
// given. Weights of a scale that leaves no such range are refused.
std::vector<double> default_penalty_weights(int32_t kind, const std::vector<int32_t>& classes,
                                            std::size_t num_classes, const std::vector<double>& weights,
                                            bool weighted, int32_t folds, const std::string& function);

// n values from first to last, evenly spaced, built from both ends as the
// toolbox always has.
std::vector<double> linear_spacing(double first, double last, std::size_t n);
