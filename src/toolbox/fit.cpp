// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_fit: the data and options checked, X scaled into the unit cube by
// the bounds, the labels encoded, the tree learned, the model made.
#include "toolbox/fit.h"

#include "toolbox/learn_settings.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

namespace {

// The weighted share of the training rows the tree predicts wrongly (0
// when their weights sum to 0).
double resubstitution_loss(const Tree& tree, std::size_t dim, const std::vector<double>& points,
                           const std::vector<int32_t>& classes, const std::vector<double>& weights,
                           const Hooks& hooks) {
  // The tree is asked for classes only, so the point set carries no labels. The points must
  // already be in the unit cube, scaled by the bounds the tree was learned with.
  const PointSet train{static_cast<int32_t>(dim), classes.size(), points.data(), nullptr};
  std::vector<int16_t> predicted(classes.size());
  classify_points(tree, train, predicted.data(), nullptr, &hooks);
  double wrong = 0;
  double total = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    total += weights[i];
    // The labels count from 0 and the predictions from 1: an example of class 0 is right when the
    // tree says 1.
    if (predicted[i] != classes[i] + 1) wrong += weights[i];
  }
  return total == 0 ? 0.0 : wrong / total;
}

}  // namespace

// Reads the settings, scales the points, learns one tree and fills the model from both. Options
// are read before the try block, so a bad option fails with its own message and without the advice
// added below.
Model fit_model(const TrainingRows& rows, const GivenOptions& given, const CallContext& context) {
  const DataMatrix& x = rows.x;
  const EncodedLabels& labels = rows.labels;
  // The settings come first because they hold the bounds, given or taken from the data, that the
  // scaling on the next line needs.
  const FitSettings fit = read_fit_settings(given, rows, context.function);
  const std::vector<double> points = unit_cube_points(x, fit.bounds);
  const CallMemory memory = memory_option(given, context.function);
  const int32_t threads = threads_option(given, context.function);

  Model model;
  model.class_names = labels.names;
  model.predictor_names = predictor_names(given.find("PredictorNames"), x.d, context.function);
  model.num_features = x.d;
  // The bounds stay with the model because its tree cuts scaled points: new points have to go
  // through the same scaling.
  model.bounds = fit.bounds;
  model.max_cuts.assign(fit.setting.max_cuts.begin(), fit.setting.max_cuts.end());
  model.max_depth = depth_value(fit.setting.max_depth);
  model.mode = fit.setting.mode;
  model.penalty = fit.setting.penalty;
  model.penalty_weight = fit.setting.pen_wt;
  model.leaf_cost = fit.setting.leaf_cost;
  model.rows_dropped = static_cast<double>(rows.dropped());
  try {
    const Tree tree = learn_setting(fit.setting, x.d, labels.num_classes(), points, labels.classes, fit.weights,
                                    memory.bytes, memory.source, context.hooks, threads);
    set_tree(model, tree);
    // The loss is measured on the same scaled points, labels and weights the tree was learned
    // from, so it is a training error and not an estimate for new data.
    model.resubstitution_loss =
        resubstitution_loss(tree, x.d, points, labels.classes, fit.weights, context.hooks);
  } catch (...) {
    // What would fit: the cuts a default fit takes on these rows.
    std::string advice;
    // Advice is only of use when the caller set the limits. With neither option given, the fit
    // already ran with the default limits and the advice stays empty.
    if (given.has("MaxCuts") || given.has("MaxDepth")) {
      const CutLimits limits = default_fit_limits(x, labels.classes, labels.num_classes());
      advice = "without MaxCuts and MaxDepth, zelkor_fit takes MaxCuts [";
      // The space is left out right after the bracket, so the cuts 3, 3, 2 read "[3 3 2]".
      for (const uint16_t cuts : limits.max_cuts) advice += (advice.back() == '[' ? "" : " ") + std::to_string(cuts);
      advice += "]";
      if (limits.max_depth != kNoDepthBudget) advice += " and MaxDepth " + std::to_string(limits.max_depth);
      advice += " on these data";
    }
    rethrow_as_call_failure(context.function, advice);
  }
  return model;
}

HostValue toolbox_fit(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                      const CallContext& context) {
  const GivenOptions given = read_option_pairs(options, context.function, 3);
  // ClassNames and MissingRows are used here, since they shape the rows and labels. The other
  // options are read in fit_model, against the rows that result.
  const TrainingRows rows =
      training_rows(x, y, given.find("ClassNames"), given.find("MissingRows"), context.function);
  return model_value(fit_model(rows, given, context));
}
