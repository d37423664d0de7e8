// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one learning as zelkor_fit reads them from its options,
// and the options of the data every toolbox learning shares: the example
// weights and the bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "toolbox/cv_grid.h"
#include "toolbox/data.h"
#include "toolbox/default_limits.h"
#include "toolbox/options.h"

// What the example weights serve. Learning takes any real weights, as
// zelkor_core does; measuring a held-out error with them needs them
// non-negative and not all 0.
enum class WeightUse { learning, learning_and_measuring };

// 'Weights': one finite value per row the caller gave, whose magnitudes
// have a finite sum, under the rule of their use (counted over the rows
// kept); the kept rows' weights, or empty when not given.
std::vector<double> weights_option(const GivenOptions& given, const TrainingRows& rows, WeightUse use,
                                   const std::string& function);

// 'Bounds': 2 x d, lower ends in row 1; default each feature's min and
// max over X's finite values (0 and 0 when it has none). As in Model: per
// feature its lower, then its upper end.
std::vector<double> bounds_option(const GivenOptions& given, const DataMatrix& x, const std::string& function);

// 'LeafCost' as given: a non-negative scalar; false when not given.
bool leaf_cost_option(const GivenOptions& given, const std::string& function, double& cost);

// The cut limits of zelkor_fit, from 'MaxCuts' and 'MaxDepth': without
// either, default_fit_limits; with MaxDepth alone, default_feature_cuts
// under it; with MaxCuts alone, no budget.
CutLimits cut_limits_option(const GivenOptions& given, const TrainingRows& rows, const std::string& function);

// Fails, naming MaxDepth, unless the budget binds nothing or takes at most
// the cuts on a path that a budgeted learning can follow.
void check_depth_budget(const std::vector<uint16_t>& max_cuts, int32_t max_depth, const std::string& function);

// The default LeafCost of a setting: the penalty weight for Penalty 1, else 0.
double default_leaf_cost(int32_t penalty, double first_weight);

// zelkor_fit's settings from its options, each checked in turn.
struct FitSettings {
  GridSetting setting;           // mode, penalty, pen_wt (K values), leaf_cost, max_cuts, max_depth
  std::vector<double> weights;   // n
  std::vector<double> bounds;    // 2 x d
};
FitSettings read_fit_settings(const GivenOptions& given, const TrainingRows& rows, const std::string& function);

// The tree of one learning on points of the unit cube (point after point),
// classes 0..K-1, as zelkor_fit and every learning of the grid make it.
Tree learn_setting(const GridSetting& setting, std::size_t dim, std::size_t num_classes,
                   const std::vector<double>& points, const std::vector<int32_t>& classes,
                   const std::vector<double>& weights, std::size_t memory_limit, const std::string& memory_source,
                   const Hooks& hooks, int32_t threads);
