// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_predict: the model and X checked, X scaled by the model's bounds,
// every point classified on a team, and the labels, class shares and
// leaves made.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "toolbox/data.h"
#include "toolbox/ensemble.h"
#include "toolbox/model.h"
#include "toolbox/options.h"
#include "toolbox/predict.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

namespace {

// Per node, the node whose class shares a point reaching it gets: the
// deepest on its path whose weights sum to a positive value; -1 for none.
// Pre-order puts every parent before its children.
std::vector<int64_t> share_sources(const Model& model, const std::vector<double>& totals) {
  const std::size_t nodes = model.num_nodes();
  std::vector<int64_t> source(nodes, -1);
  if (totals[0] > 0) source[0] = 0;
  for (std::size_t i = 0; i < nodes; ++i) {
    if (model.cut_feature[i] == 0) continue;
    for (const double half : {model.children[i], model.children[i + nodes]}) {
      const auto child = static_cast<std::size_t>(half) - 1;
      source[child] = totals[child] > 0 ? static_cast<int64_t>(child) : source[i];
    }
  }
  return source;
}

}  // namespace

// m x K: the class shares of each point's leaf, its weights divided by
// their sum (summed in class order), 1/K where no node on the path has any.
HostValue class_shares(const Model& model, const std::vector<int32_t>& leaves) {
  const std::size_t nodes = model.num_nodes();
  const std::size_t K = model.num_classes();
  const std::size_t m = leaves.size();
  const std::vector<double>& weights = model.class_weights;
  std::vector<double> totals(nodes, 0.0);
  for (std::size_t i = 0; i < nodes; ++i) {
    double total = 0;
    for (std::size_t c = 0; c < K; ++c) total += weights[i + c * nodes];
    totals[i] = total;
  }
  const std::vector<int64_t> source = share_sources(model, totals);
  const double even = 1.0 / static_cast<double>(K);
  std::vector<double> score(m * K);
  for (std::size_t i = 0; i < m; ++i) {
    const int64_t from = source[static_cast<std::size_t>(leaves[i])];
    const auto at = static_cast<std::size_t>(from);
    for (std::size_t c = 0; c < K; ++c) score[i + c * m] = from < 0 ? even : weights[at + c * nodes] / totals[at];
  }
  return HostValue::matrix(m, K, std::move(score));
}

PointClasses classify_rows(const Model& model, const DataMatrix& data, int32_t threads, const CallContext& context) {
  const std::vector<double> points = unit_cube_points(data, model.bounds);
  const std::size_t m = data.n;
  std::vector<int16_t> labels(m);
  PointClasses result;
  result.leaves.resize(m);
  try {
    const Tree tree = tree_of(model);
    const PointSet set{static_cast<int32_t>(model.num_features), m, m == 0 ? nullptr : points.data(), nullptr};
    WorkerTeam team(threads);
    classify_points_on_team(tree, set, labels.data(), result.leaves.data(), context.hooks, team);
  } catch (...) {
    rethrow_as_call_failure(context.function);
  }
  result.classes.resize(m);
  for (std::size_t i = 0; i < m; ++i) result.classes[i] = labels[i] < 0 ? -1 : labels[i] - 1;
  return result;
}

namespace {

// An ensemble's prediction: the averaged shares, the class of the largest,
// each tree's leaf (m x NumTrees).
Prediction predict_ensemble(const HostValue& value, const HostValue& x, const GivenOptions& given,
                            const CallContext& context, bool with_scores) {
  const std::string& function = context.function;
  const Ensemble ensemble = ensemble_from_value(value, function);
  const DataMatrix data = read_new_x(x, ensemble.num_features, function);
  const int32_t threads = threads_option(given, function);
  std::vector<double> leaves;
  const std::vector<double> scores = ensemble_scores(ensemble, data, threads, context, &leaves);
  const std::size_t K = ensemble.num_classes();
  Prediction prediction;
  prediction.label = class_labels(ensemble.class_names, classes_of_scores(scores, data.n, K));
  if (with_scores) prediction.score = HostValue::matrix(data.n, K, scores);
  prediction.node = HostValue::matrix(data.n, ensemble.trees.size(), std::move(leaves));
  return prediction;
}

}  // namespace

Prediction toolbox_predict(const HostValue& model_value, const HostValue& x, const std::vector<HostValue>& options,
                           const CallContext& context, bool with_scores) {
  const std::string& function = context.function;
  const GivenOptions given = read_option_pairs(options, function, 3);
  if (is_ensemble_value(model_value)) return predict_ensemble(model_value, x, given, context, with_scores);
  const Model model = model_from_value(model_value, function);
  const DataMatrix data = read_new_x(x, model.num_features, function);
  const int32_t threads = threads_option(given, function);
  const PointClasses classified = classify_rows(model, data, threads, context);

  std::vector<double> node(data.n);
  for (std::size_t i = 0; i < data.n; ++i) node[i] = classified.leaves[i] + 1.0;
  Prediction prediction;
  prediction.label = class_labels(model.class_names, classified.classes);
  if (with_scores) prediction.score = class_shares(model, classified.leaves);
  prediction.node = HostValue::column(std::move(node));
  return prediction;
}

void toolbox_check_model(const HostValue& value, const CallContext& context) {
  if (is_ensemble_value(value)) {
    ensemble_from_value(value, context.function);
  } else {
    model_from_value(value, context.function);
  }
}
