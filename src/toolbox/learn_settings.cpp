// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/learn_settings.h"

#include <algorithm>
#include <cmath>

#include "toolbox/default_grid.h"
#include "toolbox/option_table.h"
#include "toolbox/option_values.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Turns a given MaxCuts into one limit per feature, or fails. cuts must not be null:
// cut_limits_option calls this only when the option was found.
std::vector<uint16_t> max_cuts_option(const HostValue* cuts, const TrainingRows& rows, const std::string& function) {
  const std::size_t d = rows.x.d;
  const OptionRule& rule = option_rule("MaxCuts");
  bool ok = cuts->is_real_number() && !cuts->is_logical() && cuts->is_vector() &&
            (cuts->count() == 1 || cuts->count() == d);
  for (std::size_t k = 0; ok && k < cuts->numbers.size(); ++k) {
    const double v = cuts->numbers[k];
    // A NaN fails the comparisons and a fraction fails the floor test, so the cast to a 16-bit
    // integer below sees whole numbers within the rule's range only.
    ok = v >= rule.lowest && v <= rule.highest && std::floor(v) == v;
  }
  if (!ok) {
    fail_call(function, "MaxCuts", "MaxCuts must be a scalar or " + std::to_string(d) + " integers in 0.." +
                                       number_text(rule.highest));
  }
  std::vector<uint16_t> limits;
  // One number serves every feature: 4 with three features gives 4, 4, 4.
  for (std::size_t j = 0; j < d; ++j) limits.push_back(static_cast<uint16_t>(cuts->numbers[cuts->count() == 1 ? 0 : j]));
  return limits;
}

}  // namespace

// Settles the cuts per feature and the depth budget together, because the defaults depend on which
// of the two options was given.
CutLimits cut_limits_option(const GivenOptions& given, const TrainingRows& rows, const std::string& function) {
  const HostValue* cuts = given.find("MaxCuts");
  const std::vector<int32_t> depth = depth_option(given, false, function);
  // With neither option, both limits come from the default fit, which looks at the labels as well
  // as at the features.
  if (cuts == nullptr && depth.empty()) return default_fit_limits(rows.x, rows.labels.classes, rows.labels.num_classes());
  CutLimits limits;
  // When only MaxDepth is given, the cuts come from the features alone. When only MaxCuts is
  // given, there is no depth budget.
  limits.max_cuts = cuts == nullptr ? default_feature_cuts(rows.x) : max_cuts_option(cuts, rows, function);
  limits.max_depth = depth.empty() ? kNoDepthBudget : depth[0];
  return limits;
}

// Refuses a budget only when it both binds and is past the budgeted maximum. Cuts of 3 and 2 allow
// 5 on a path, so a MaxDepth of 5 does not bind, while 4 does.
void check_depth_budget(const std::vector<uint16_t>& max_cuts, int32_t max_depth, const std::string& function) {
  if (!depth_budget_binds(max_cuts, max_depth) || max_depth <= kMostBudgetedDepth) return;
  fail_call(function, "MaxDepth",
            "MaxDepth " + std::to_string(max_depth) + " binds (it is below the " + std::to_string(total_cuts(max_cuts)) +
                " cuts MaxCuts allows on a path), and a budget that binds takes at most " +
                std::to_string(kMostBudgetedDepth) + " cuts on a path: lower MaxDepth or MaxCuts, or give Inf");
}

// Returns the weights of the kept rows, or an empty vector when the option is missing, so the
// caller supplies the default. Learning takes negative weights; measuring takes none and needs at
// least one above 0.
std::vector<double> weights_option(const GivenOptions& given, const TrainingRows& rows, WeightUse use,
                                   const std::string& function) {
  const HostValue* value = real_option(given, "Weights", function);
  if (value == nullptr) return {};
  const std::size_t n = rows.given_rows;
  const bool measuring = use == WeightUse::learning_and_measuring;
  const std::string count = std::to_string(n);
  const std::string rule = measuring ? "Weights must hold " + count + " non-negative values, one per row of X, not all 0"
                                     : "Weights must hold " + count + " values, one per row of X";
  // The length is checked against the rows as given, before any were dropped, because the user
  // counts the rows of X. The values are checked after the dropping.
  if (!value->is_vector() || value->count() != n) fail_call(function, "Weights", rule);
  const std::vector<double> kept = rows.kept_values(value->numbers);
  double magnitude = 0;
  bool positive = false;
  for (const double w : kept) {
    if (measuring && w < 0) fail_call(function, "Weights", rule);
    positive = positive || w > 0;
    // Absolute values are summed so that weights of opposite sign cannot cancel and hide an
    // overflow: a finite total here bounds the sum over any subset of the rows.
    magnitude += std::fabs(w);
  }
  if (measuring && !positive) fail_call(function, "Weights", rule);
  // Sums of weights are a leaf's mass and a score's denominator.
  if (!std::isfinite(magnitude)) fail_call(function, "Weights", "Weights must have a finite sum; scale them down");
  return kept;
}

// Returns the bounds as 2 x d, column after column: feature j's lower end is at 2 * j and its
// upper end at 2 * j + 1. Without the option they are the range of the finite values.
std::vector<double> bounds_option(const GivenOptions& given, const DataMatrix& x, const std::string& function) {
  const HostValue* value = real_option(given, "Bounds", function);
  std::vector<double> bounds(2 * x.d);
  if (value == nullptr) {
    for (std::size_t j = 0; j < x.d; ++j) {
      bool seen = false;
      double lo = 0;
      double hi = 0;
      for (std::size_t i = 0; i < x.n; ++i) {
        const double v = x.at(i, j);
        if (!std::isfinite(v)) continue;
        // The first finite value sets both ends, so the starting 0 never widens the range: 3, NaN,
        // 7 gives 3 to 7. A feature with no finite value keeps 0 to 0.
        lo = seen ? std::min(lo, v) : v;
        hi = seen ? std::max(hi, v) : v;
        seen = true;
      }
      bounds[2 * j] = lo;
      bounds[2 * j + 1] = hi;
    }
    return bounds;
  }
  bool ok = value->is_matrix() && value->rows() == 2 && value->cols() == x.d;
  // Equal ends pass, so a constant feature can be given; a NaN at either end fails the comparison.
  for (std::size_t j = 0; ok && j < x.d; ++j) ok = value->numbers[2 * j] <= value->numbers[2 * j + 1];
  if (!ok) {
    fail_call(function, "Bounds", "Bounds must be 2 x " + std::to_string(x.d) +
                                      ", lower ends in row 1, upper ends in row 2");
  }
  return value->numbers;
}

// Returns false and leaves cost alone when the option is missing, so the caller can put in a
// default that depends on the penalty.
bool leaf_cost_option(const GivenOptions& given, const std::string& function, double& cost) {
  const HostValue* value = real_option(given, "LeafCost", function);
  if (value == nullptr) return false;
  if (value->count() != 1 || value->numbers[0] < 0) {
    fail_call(function, "LeafCost", "LeafCost must be a non-negative scalar");
  }
  cost = value->numbers[0];
  return true;
}

double default_leaf_cost(int32_t penalty, double first_weight) { return penalty == 1 ? first_weight : 0.0; }

// Reads the options in the order they depend on each other: the mode before the penalty, the
// penalty before its weights, and the weights before the leaf cost.
FitSettings read_fit_settings(const GivenOptions& given, const TrainingRows& rows, const std::string& function) {
  const DataMatrix& x = rows.x;
  FitSettings fit;
  GridSetting& s = fit.setting;
  const std::size_t K = rows.labels.num_classes();
  s.mode = integer_option(given, "Mode", 1, function);
  if (s.mode == 3 && K != 2) {
    fail_call(function, "Mode", "Mode 3 needs exactly two classes; y has " + std::to_string(K));
  }
  s.penalty = integer_option(given, "Penalty", 2, function);
  if (s.penalty == 4 && s.mode != 3) fail_call(function, "Penalty", "Penalty 4 needs Mode 3");
  const CutLimits limits = cut_limits_option(given, rows, function);
  s.max_cuts = limits.max_cuts;
  s.max_depth = limits.max_depth;
  check_depth_budget(s.max_cuts, s.max_depth, function);

  const HostValue* weight = real_option(given, "PenaltyWeight", function);
  if (weight == nullptr) {
    // Even under Penalty 1, which takes a single weight, the vector holds one entry per class, all
    // equal.
    s.pen_wt.assign(K, s.penalty == 1 ? 0.01 : 0.45);
  } else {
    bool ok = weight->is_vector() && (weight->count() == 1 || weight->count() == K) &&
              !(s.penalty == 1 && weight->count() != 1);
    for (std::size_t k = 0; ok && k < weight->numbers.size(); ++k) ok = weight->numbers[k] >= 0;
    if (!ok) {
      fail_call(function, "PenaltyWeight", "PenaltyWeight must be a non-negative scalar or " + std::to_string(K) +
                                               " values (one per class; a scalar for Penalty 1)");
    }
    // A scalar is spread over the classes: 0.2 with three classes gives 0.2, 0.2, 0.2.
    s.pen_wt = weight->count() == 1 ? std::vector<double>(K, weight->numbers[0]) : weight->numbers;
  }
  // This needs pen_wt filled. With Penalty 1 and nothing else given, the leaf cost becomes 0.01;
  // with other penalties it is 0.
  if (!leaf_cost_option(given, function, s.leaf_cost)) s.leaf_cost = default_leaf_cost(s.penalty, s.pen_wt[0]);

  fit.weights = weights_option(given, rows, WeightUse::learning, function);
  // Empty means the option was not given, so each kept row gets an equal weight.
  if (fit.weights.empty()) fit.weights = equal_weights(x.n);
  fit.bounds = bounds_option(given, x, function);
  return fit;
}

// Learns one tree from points already scaled into the unit cube. The classes come in counted from
// 0, and the setting supplies both the request and the limits on cuts and depth.
Tree learn_setting(const GridSetting& setting, std::size_t dim, std::size_t num_classes,
                   const std::vector<double>& points, const std::vector<int32_t>& classes,
                   const std::vector<double>& weights, std::size_t memory_limit, const std::string& memory_source,
                   const Hooks& hooks, int32_t threads) {
  SettingsRequest request = request_of(setting, static_cast<int32_t>(dim), static_cast<int32_t>(num_classes));
  request.memory_limit = memory_limit;
  request.memory_source = memory_source;
  std::vector<int32_t> engine_classes(classes.size());
  // The engine counts classes from 1, so 0, 2, 1 becomes 1, 3, 2. Its predictions count the same
  // way, and whoever compares them with the labels has to add the 1 again.
  for (std::size_t i = 0; i < classes.size(); ++i) engine_classes[i] = classes[i] + 1;
  const Settings settings = make_settings(request, engine_classes.data(), engine_classes.size());
  LearningOptions options;
  options.threads = threads;
  // The point set refers to the points and the shifted classes by address, so both vectors must
  // stay alive and unchanged until the learning returns.
  const PointSet train{static_cast<int32_t>(dim), engine_classes.size(), points.data(), engine_classes.data()};
  return learn_within_depth(settings, train, setting.max_cuts, setting.max_depth, PointWeights(weights), hooks,
                            options);
}
