// SPDX-License-Identifier: GPL-3.0-or-later
// What a model says about data and about itself: zelkor_loss, the weighted
// share of given rows it predicts wrongly, and zelkor_importance, how much
// each feature's cuts lower the cost.
#include <cmath>

#include "engine/engine.h"
#include "toolbox/data.h"
#include "toolbox/ensemble.h"
#include "toolbox/learn_settings.h"
#include "toolbox/options.h"
#include "toolbox/predict.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

namespace {

// The model's ClassNames as a value, to place y's labels among them.
HostValue names_value(const Model& model) { return *model_value(model).field("ClassNames"); }

// The settings a model was learned with, its root's counts as the classes'
// totals: what the leaf cost of any of its cells needs.
Settings settings_of(const Model& model) {
  // Rebuilds a learning request from the fields stored in the model, then has make_settings turn
  // it into engine settings with the root's class counts as totals.
  const std::size_t K = model.num_classes();
  GridSetting setting;
  setting.mode = model.mode;
  setting.penalty = model.penalty;
  setting.pen_wt = model.penalty_weight;
  setting.leaf_cost = model.leaf_cost;
  const SettingsRequest request =
      request_of(setting, static_cast<int32_t>(model.num_features), static_cast<int32_t>(K));
  // Slot 0 holds the count over the classes together and slot c + 1 that of class c, hence K + 1
  // entries.
  std::vector<int32_t> totals(K + 1, 0);
  const std::size_t nodes = model.num_nodes();
  for (std::size_t c = 0; c < K; ++c) {
    // class_counts is N x K, column after column, and the root is node 0, so its count of class c
    // sits at c * nodes. With 3 nodes and 2 classes the root's counts are entries 0 and 3.
    totals[c + 1] = static_cast<int32_t>(model.class_counts[c * nodes]);
    totals[0] += totals[c + 1];
  }
  return make_settings(request, totals);
}

// Each node's cost as a leaf, from its counts and weights in the slots of
// the classes learning had points of.
std::vector<double> leaf_costs(const Model& model, const Settings& settings) {
  const std::size_t nodes = model.num_nodes();
  const ClassSlots& slots = settings.slots;
  // Each node's share of the root cell's volume. A cut halves a cell, so the root has 1, its
  // children 1/2 and their children 1/4.
  std::vector<double> volume(nodes, 1.0);
  std::vector<double> cost(nodes);
  std::vector<int32_t> counts(slots.size());
  std::vector<double> weights(slots.size());
  for (std::size_t i = 0; i < nodes; ++i) {
    // Pre-order puts a parent before its children, so volume[i] is already final when node i is
    // reached and passes half of it on. Another node order would read the initial 1.0.
    if (model.cut_feature[i] > 0) {
      for (const double half : {model.children[i], model.children[i + nodes]}) {
        volume[static_cast<std::size_t>(half) - 1] = volume[i] / 2;
      }
    }
    counts[0] = 0;
    weights[0] = 0;
    for (std::size_t s = 1; s < slots.size(); ++s) {
      // class_of gives the engine's 1-based class of a slot, and the model's columns are 0-based.
      // Slot 0 is the sum over the slots, so the loop starts at 1 and adds up slot 0 as it goes.
      const auto c = static_cast<std::size_t>(slots.class_of[s]) - 1;
      counts[s] = static_cast<int32_t>(model.class_counts[i + c * nodes]);
      weights[s] = model.class_weights[i + c * nodes];
      counts[0] += counts[s];
      weights[0] += weights[s];
    }
    // The model numbers classes from 0 and the engine from 1: label 0 becomes 1, while -1 for no
    // label stays -1.
    const auto label = static_cast<int16_t>(model.label[i] < 0 ? -1 : model.label[i] + 1);
    cost[i] = leaf_cost(settings, counts.data(), weights.data(), label, volume[i]);
  }
  return cost;
}

}  // namespace

// Prices every node as if it were a leaf, cut nodes included, then credits each cut's saving to
// the feature it cuts. A tree that is only a root gives all zeros.
std::vector<double> feature_importance(const Model& model) {
  const std::size_t nodes = model.num_nodes();
  const std::vector<double> cost = leaf_costs(model, settings_of(model));
  std::vector<double> importance(model.num_features, 0.0);
  double total = 0;
  for (std::size_t i = 0; i < nodes; ++i) {
    if (model.cut_feature[i] == 0) continue;
    const auto lower = static_cast<std::size_t>(model.children[i]) - 1;
    const auto upper = static_cast<std::size_t>(model.children[i + nodes]) - 1;
    // What the cut saves: the node's cost as a leaf less that of its two children as leaves. A
    // node at 0.5 with children at 0.1 and 0.2 saves 0.2.
    const double decrease = cost[i] - (cost[lower] + cost[upper]);
    importance[static_cast<std::size_t>(model.cut_feature[i]) - 1] += decrease;
    total += decrease;
  }
  // Savings of 0.3 and 0.1 become shares of 0.75 and 0.25. With a total of zero, or one that is
  // not finite, the division is skipped and the raw savings are returned.
  if (total != 0 && std::isfinite(total)) {
    for (double& value : importance) value /= total;
  }
  return importance;
}

// An ensemble's importance comes with the ensemble read from its struct, while a single tree's is
// computed here from its nodes.
HostValue toolbox_importance(const HostValue& model_value_in, const CallContext& context) {
  if (is_ensemble_value(model_value_in)) {
    return HostValue::row(ensemble_from_value(model_value_in, context.function).importance);
  }
  const Model model = model_from_value(model_value_in, context.function);
  try {
    return HostValue::row(feature_importance(model));
  } catch (...) {
    rethrow_as_call_failure(context.function);
  }
}

Loss toolbox_loss(const HostValue& model_value_in, const HostValue& x, const HostValue& y,
                  const std::vector<HostValue>& options, const CallContext& context) {
  const std::string& f = context.function;
  // The model, X and y are inputs 1 to 3, so the first option name is input 4 in messages.
  const GivenOptions given = read_option_pairs(options, f, 4);
  // An ensemble is measured by its labels, a tree by its own.
  const bool ensemble_given = is_ensemble_value(model_value_in);
  // Only one of these two is filled. Every later choice between them has to test ensemble_given,
  // as the other stays empty.
  Ensemble ensemble;
  Model model;
  if (ensemble_given) {
    ensemble = ensemble_from_value(model_value_in, f);
  } else {
    model = model_from_value(model_value_in, f);
  }
  const DataMatrix data = read_new_x(x, ensemble_given ? ensemble.num_features : model.num_features, f);
  // The labels are encoded against the model's own class names, so that a truth and a guess with
  // the same number mean the same class.
  const HostValue names = ensemble_given ? *model_value_in.field("ClassNames") : names_value(model);
  const EncodedLabels labels = encode_labels(y, data.n, &names, f);
  TrainingRows rows;
  rows.given_rows = data.n;
  for (std::size_t i = 0; i < data.n; ++i) {
    // Rows with a negative class are left out of the loss. They are still classified below, so
    // predictions are indexed by the given row i and weights by the position k among the kept
    // rows.
    if (labels.classes[i] >= 0) rows.kept.push_back(i);
  }
  std::vector<double> weights = weights_option(given, rows, WeightUse::learning_and_measuring, f);
  // Without weights each kept row counts 1, which makes the loss a plain share of rows.
  if (weights.empty()) weights.assign(rows.kept.size(), 1.0);
  const int32_t threads = threads_option(given, f);
  PointClasses predicted;
  if (ensemble_given) {
    predicted.classes = classes_of_scores(ensemble_scores(ensemble, data, threads, context), data.n, ensemble.num_classes());
  } else {
    predicted = classify_rows(model, data, threads, context);
  }

  const std::size_t K = ensemble_given ? ensemble.num_classes() : model.num_classes();
  std::vector<double> confusion(K * K, 0.0);
  double wrong = 0;
  double total = 0;
  for (std::size_t k = 0; k < rows.kept.size(); ++k) {
    const std::size_t i = rows.kept[k];
    const int32_t truth = labels.classes[i];
    const int32_t guess = predicted.classes[i];
    total += weights[k];
    // A guess of -1 differs from every kept truth, so a point without a predicted class counts as
    // wrong, though it gets no entry in the confusion matrix.
    if (guess != truth) wrong += weights[k];
    // Counts rows, not weights, with the truth as row and the guess as column. With K = 3, truth 1
    // and guess 2 go to entry 1 + 2 * 3 = 7.
    if (guess >= 0) confusion[static_cast<std::size_t>(truth) + static_cast<std::size_t>(guess) * K] += 1;
  }
  Loss loss;
  // With no weight in total the loss is 0 instead of 0/0. Weights 1, 1 and 2 with only the last
  // row wrong give 2/4 = 0.5.
  loss.loss = HostValue::scalar(total == 0 ? 0.0 : wrong / total);
  loss.confusion = HostValue::matrix(K, K, std::move(confusion));
  return loss;
}
