// SPDX-License-Identifier: GPL-3.0-or-later
// The ensemble's model: many trees, each a model of its own on its own
// box, that vote by averaging their class shares; the rules they were
// learned by, the feature scaling applied before any tree sees a point,
// and what the ensemble measures of itself. It converts to the struct a
// user keeps and back, with every field checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/feature_scaling.h"
#include "toolbox/host_value.h"
#include "toolbox/model.h"

// How the features reach the trees: as they are, or through their
// empirical distribution (feature_scaling.h).
enum class FeatureScaling { bounds, rank };
// How each tree's box is moved: 'doubled' takes the data's box doubled in
// width, starting below it by a random fraction of its range per feature,
// and gives each feature the setting cuts one cut more; 'none' keeps the
// box and the cuts.
enum class ShiftRule { doubled, none };
// Where the trees' penalty came from: zelkor_fit's default, the weights
// given, zelkor_cv's choice, or the least out-of-bag error.
enum class PenaltyRoute { preset, given, cv, oob };

const char* scaling_text(FeatureScaling scaling);
const char* shift_text(ShiftRule shift);
const char* route_text(PenaltyRoute route);

struct Ensemble {
  ClassNames class_names;
  std::vector<std::string> predictor_names;
  std::size_t num_features = 0;
  FeatureScaling scaling = FeatureScaling::bounds;
  std::vector<FeatureScale> scales;  // d under 'rank', else none
  std::vector<double> bounds;        // 2 x d: the box the shifts start from, in scaled units
  ShiftRule shift = ShiftRule::doubled;
  bool bootstrap = false;
  double seed = 0;
  PenaltyRoute route = PenaltyRoute::given;
  // The setting of every tree, before the shift's extra cuts.
  int32_t mode = 1;
  int32_t penalty = 2;
  std::vector<double> penalty_weight;  // K
  double leaf_cost = 0.0;
  std::vector<double> max_cuts;        // d
  double max_depth = kNoDepthLimit;
  double rows_dropped = 0;
  double resubstitution_loss = 0;      // of the averaged scores on the training rows
  double oob_error = 0;                // NaN unless bootstrapped
  std::vector<double> importance;      // d: feature_importance averaged over the trees
  std::vector<Model> trees;

  std::size_t num_classes() const { return class_names.size(); }
};

// The struct a user keeps, fields in the documented order; Trees is a
// NumTrees x 1 struct array of tree models.
HostValue ensemble_value(const Ensemble& ensemble);

// Whether a struct handed back is meant as an ensemble: it has Trees.
bool is_ensemble_value(const HostValue& value);

// The ensemble in a struct handed back: every field checked before it is
// read, each tree as a model is. A bad one fails with identifier
// zelkor:<function>:ensemble and a message naming the field.
Ensemble ensemble_from_value(const HostValue& value, const std::string& function);
