// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_ensemble: many exact trees, each learned on its own box (shifted
// at random, so that the trees' midpoint cuts fall at different places) and
// optionally on a bootstrap of the rows, voting by their averaged class
// shares. All trees are learned in one call on a team of threads, one tree
// per worker at a time: what a call holds grows with its threads, not its
// trees, apart from the trees kept. Every draw comes from the toolbox's own
// generator, a stream per tree and purpose (random_stream.h), so the same
// call and seed give the same ensemble, bit for bit, in every host and for
// any thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolbox/data.h"
#include "toolbox/ensemble_model.h"
#include "toolbox/host_value.h"
#include "toolbox/options.h"

struct CallContext;

// The options of an ensemble beside zelkor_fit's.
struct EnsembleOptions {
  int32_t num_trees = 100;
  ShiftRule shift = ShiftRule::doubled;
  bool bootstrap = false;
  FeatureScaling scaling = FeatureScaling::bounds;
  uint64_t seed = 0;
  PenaltyRoute route = PenaltyRoute::preset;  // PenaltyWeight numbers: given; 'cv', 'oob'
};
EnsembleOptions read_ensemble_options(const GivenOptions& given, const std::string& function);

// Tree t's box: under 'doubled', per feature [lo - u r, lo - u r + 2 r]
// for the box [lo, hi] of range r and u its shift fraction; under 'none',
// the box itself. bounds as in Model.
std::vector<double> tree_bounds(const std::vector<double>& bounds, ShiftRule shift, uint64_t seed, uint64_t tree);

// Tree cut limits: under 'doubled', one more on every feature the setting
// cuts (up to the most a feature takes), for the level the doubled box
// spends; under 'none', the setting's. The depth budget is kept. (With the
// defaults' cut limits on data too wide for the full programme, the trees
// keep to the defaults' allowance: under the default budget they take the
// default budget of their own cuts where it is lower, and where the
// default learns every feature's cuts in full they keep its cuts.)
std::vector<uint16_t> tree_max_cuts(const std::vector<uint16_t>& max_cuts, ShiftRule shift);

// The ensemble of these rows: zelkor_fit's options and the ensemble's in
// given.
Ensemble learn_ensemble(const TrainingRows& rows, const GivenOptions& given, const CallContext& context);

// The averaged class shares of the trees for each row of x (in X's units),
// m x K column after column: the trees' shares summed in tree order, then
// divided by the number of trees. leaves, when given, gets m x NumTrees:
// the 1-based leaf each tree's path reaches.
std::vector<double> ensemble_scores(const Ensemble& ensemble, const DataMatrix& x, int32_t threads,
                                    const CallContext& context, std::vector<double>* leaves = nullptr);

// The class of the largest of each row's scores (m x K), ties by the lowest class.
std::vector<int32_t> classes_of_scores(const std::vector<double>& scores, std::size_t m, std::size_t num_classes);
