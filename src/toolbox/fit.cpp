// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_fit: the data and options checked, X scaled into the unit cube by
// the bounds, the labels encoded, the tree learned, the model made.
#include "toolbox/fit.h"

#include "toolbox/learn_settings.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

Model fit_model(const DataMatrix& x, const EncodedLabels& labels, const GivenOptions& given,
                const CallContext& context) {
  const FitSettings fit = read_fit_settings(given, x, labels.num_classes(), context.function);
  const std::vector<double> points = unit_cube_points(x, fit.bounds);
  const CallMemory memory = memory_option(given, context.function);
  const int32_t threads = threads_option(given, context.function);

  Model model;
  model.class_names = labels.names;
  model.num_features = x.d;
  model.bounds = fit.bounds;
  model.max_cuts.assign(fit.setting.max_cuts.begin(), fit.setting.max_cuts.end());
  model.mode = fit.setting.mode;
  model.penalty = fit.setting.penalty;
  model.penalty_weight = fit.setting.pen_wt;
  model.leaf_cost = fit.setting.leaf_cost;
  try {
    const Tree tree = learn_setting(fit.setting, x.d, labels.num_classes(), points, labels.classes, fit.weights,
                                    memory.bytes, memory.source, context.hooks, threads);
    set_tree(model, tree);
  } catch (...) {
    rethrow_as_call_failure(context.function);
  }
  return model;
}

HostValue toolbox_fit(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                      const CallContext& context) {
  const DataMatrix data = read_training_x(x, context.function);
  const EncodedLabels labels = encode_labels(y, data.n, context.function);
  const GivenOptions given = read_option_pairs(options, context.function, 3);
  return model_value(fit_model(data, labels, given, context));
}
