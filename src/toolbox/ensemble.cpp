// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_ensemble: the options read, the features scaled, the trees'
// setting given or chosen, every tree learned by zelkor_fit's own learning
// on a team of threads, and what the ensemble measures of itself found on
// the calling thread in tree order.
#include "toolbox/ensemble.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "platform/large_pages.h"
#include "toolbox/cv_grid.h"
#include "toolbox/default_grid.h"
#include "toolbox/default_limits.h"
#include "toolbox/fit.h"
#include "toolbox/learn_settings.h"
#include "toolbox/option_table.h"
#include "toolbox/option_values.h"
#include "toolbox/predict.h"
#include "toolbox/random_stream.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

namespace {

// The options only an ensemble takes; every other one is zelkor_fit's,
// handed to every tree.
const char* const kEnsembleOnly[] = {"NumTrees", "Shift", "Bootstrap", "FeatureScaling", "Seed"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A text option, one of choices in any case; fallback when not given.
std::string choice_option(const GivenOptions& given, const char* name, const std::vector<const char*>& choices,
                          const char* fallback, const std::string& f) {
  const HostValue* value = given.find(name);
  if (value == nullptr) return fallback;
  const std::string text = value->is_text_row() ? lower(value->text_row()) : std::string();
  std::string rule;
  for (const char* choice : choices) {
    if (text == choice) return text;
    rule += std::string(rule.empty() ? "'" : choice == choices.back() ? " or '" : ", '") + choice + "'";
  }
  fail_call(f, name, std::string(name) + " must be " + rule);
}

// Options made here for a call of the core's own, each value kept alive
// beside its name.
class MadeOptions {
 public:
  void add(const char* name, HostValue value) {
    names_.push_back(name);
    values_.push_back(std::make_unique<HostValue>(std::move(value)));
  }
  void pass(const GivenOptions& given, const char* name) {
    if (const HostValue* value = given.find(name)) add(name, *value);
  }
  GivenOptions given() const {
    GivenOptions options;
    options.names = names_;
    for (const auto& value : values_) options.values.push_back(value.get());
    return options;
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<HostValue>> values_;
};

// zelkor_fit's options of the call: the ensemble's own left out, and
// PenaltyWeight when it names a route.
GivenOptions fit_options_of(const GivenOptions& given, bool penalty_given) {
  GivenOptions fit;
  for (std::size_t k = 0; k < given.names.size(); ++k) {
    const std::string& name = given.names[k];
    bool own = name == "PenaltyWeight" && !penalty_given;
    for (const char* only : kEnsembleOnly) own = own || name == only;
    if (own) continue;
    fit.names.push_back(name);
    fit.values.push_back(given.values[k]);
  }
  return fit;
}

GridSetting setting_of(const Model& model) {
  GridSetting s;
  s.mode = model.mode;
  s.penalty = model.penalty;
  s.pen_wt = model.penalty_weight;
  s.leaf_cost = model.leaf_cost;
  for (const double cuts : model.max_cuts) s.max_cuts.push_back(static_cast<uint16_t>(cuts));
  s.max_depth = std::isinf(model.max_depth) ? kNoDepthBudget : static_cast<int32_t>(model.max_depth);
  return s;
}

// The class names as a host value, as a model's struct gives them.
HostValue names_value(const ClassNames& names) {
  Model holder;
  holder.class_names = names;
  return *model_value(holder).field("ClassNames");
}

// The rows the trees learn from: the kept rows, scaled, as a set of their
// own (every row kept, in order).
struct BaseRows {
  TrainingRows rows;
  std::vector<double> bounds;   // 2 x d: the box the shifts start from
  std::vector<double> weights;  // n: zelkor_fit's, 1/n each unless given
  bool weighted = false;        // Weights given
  bool leaf_cost_given = false;
  bool limits_given = false;    // MaxCuts or MaxDepth given
};

// Tree t's rows: the base rows or a bootstrap of them.
TrainingRows resampled_rows(const TrainingRows& base, const std::vector<std::size_t>& draws) {
  TrainingRows rows;
  const std::size_t n = draws.size();
  const std::size_t d = base.x.d;
  rows.x.n = n;
  rows.x.d = d;
  rows.x.values.resize(n * d);
  for (std::size_t j = 0; j < d; ++j) {
    for (std::size_t k = 0; k < n; ++k) rows.x.values[k + j * n] = base.x.at(draws[k], j);
  }
  rows.labels.names = base.labels.names;
  rows.labels.classes.resize(n);
  for (std::size_t k = 0; k < n; ++k) rows.labels.classes[k] = base.labels.classes[draws[k]];
  rows.kept.resize(n);
  for (std::size_t k = 0; k < n; ++k) rows.kept[k] = k;
  rows.given_rows = n;
  return rows;
}

// What a tree's task prints is kept for the calling thread; its interrupt
// check asks the team, which only the calling thread's worker passes on to
// the host.
struct TaskState {
  WorkerTeam* team;
  int32_t worker;
  DeferredLines* lines;
};
void task_write(void* context, Channel channel, const char* text) {
  static_cast<TaskState*>(context)->lines->hooks().print(channel, text);
}
bool task_interrupted(void* context) {
  const auto* state = static_cast<TaskState*>(context);
  try {
    state->team->check_interrupt(state->worker);
  } catch (const Failure&) {
    return true;
  }
  return false;
}

// Learns every tree of a setting: one tree per worker at a time, each
// with its share of the memory limit, or one tree on every thread.
class TreeLearning {
 public:
  TreeLearning(const BaseRows& base, const EnsembleOptions& options, const GivenOptions& given,
               const CallContext& context)
      : base_(base),
        options_(options),
        given_(given),
        context_(context),
        threads_(threads_option(given, context.function)),
        memory_(memory_option(given, context.function)) {}

  int32_t threads() const { return threads_; }

  // The setting each tree learns with: the shift's extra cuts, within the
  // defaults' allowance where the cut limits are the defaults' (neither
  // MaxCuts nor MaxDepth given) on data too wide for the full programme.
  // Under the default budget the trees take the default budget of their own
  // cuts where it is lower; where the default learns every feature's cuts
  // in full (few points), they keep its cuts, as an extra cut on every
  // feature would take that learning far past the allowance.
  GridSetting tree_setting(const GridSetting& setting) const {
    GridSetting tree = setting;
    const bool wide_default = !base_.limits_given && too_wide_for_full_programme(setting.max_cuts);
    const bool budgeted = depth_budget_binds(setting.max_cuts, setting.max_depth);
    if (wide_default && !budgeted) return tree;
    tree.max_cuts = tree_max_cuts(setting.max_cuts, options_.shift);
    if (wide_default && tree.max_cuts != setting.max_cuts) {
      const TrainingRows& rows = base_.rows;
      const int32_t affordable = default_max_depth(tree.max_cuts, rows.labels.classes, rows.labels.num_classes());
      if (affordable != kNoDepthBudget) tree.max_depth = std::min(tree.max_depth, affordable);
    }
    return tree;
  }

  // Every tree of the setting, in tree order.
  std::vector<Model> learn(const GridSetting& base_setting) const {
    const GridSetting setting = tree_setting(base_setting);
    const auto trees = static_cast<std::size_t>(options_.num_trees);
    std::vector<Model> models(trees);
    const int32_t workers = trees > 1 ? std::min<int32_t>(threads_, options_.num_trees) : 1;
    if (workers == 1) {
      for (std::size_t t = 0; t < trees; ++t) {
        models[t] = learn_tree(setting, t, threads_, memory_.bytes, context_.hooks);
      }
      return models;
    }
    const std::size_t share = memory_.bytes / static_cast<std::size_t>(workers);
    std::vector<std::unique_ptr<DeferredLines>> lines;
    for (std::size_t t = 0; t < trees; ++t) lines.push_back(std::make_unique<DeferredLines>());
    WorkerTeam team(workers);
    try {
      WorkerTeam::Watch watch(team, context_.hooks);
      team.run(options_.num_trees, [&](int32_t t, int32_t worker) {
        TaskState state{&team, worker, lines[static_cast<std::size_t>(t)].get()};
        Hooks hooks;
        hooks.write = task_write;
        hooks.interrupted = task_interrupted;
        hooks.context = &state;
        models[static_cast<std::size_t>(t)] = learn_tree(setting, static_cast<std::size_t>(t), 1, share, hooks);
      });
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::out_of_memory) throw;
      // Each tree's limit came to it as a MemoryLimit: the message says
      // where the call's came from.
      std::string message = failure.what();
      const std::string given = "set by MemoryLimit";
      const std::size_t at = message.find(given);
      if (at != std::string::npos) {
        message.replace(at, given.size(), memory_.source + ", shared by " + std::to_string(workers) + " trees at once");
      }
      throw Failure(failure.identifier(), message, failure.kind());
    }
    for (const auto& kept : lines) kept->print_to(context_.hooks);
    return models;
  }

 private:
  // zelkor_fit's learning of tree t, on its box and its rows.
  Model learn_tree(const GridSetting& setting, std::size_t t, int32_t threads, std::size_t memory,
                   const Hooks& hooks) const {
    const auto tree = static_cast<uint64_t>(t);
    const std::vector<uint16_t>& cuts = setting.max_cuts;
    MadeOptions made;
    made.add("Mode", HostValue::scalar(setting.mode));
    made.add("Penalty", HostValue::scalar(setting.penalty));
    made.add("PenaltyWeight", setting.penalty == 1 ? HostValue::scalar(setting.pen_wt[0]) : HostValue::row(setting.pen_wt));
    made.add("LeafCost", HostValue::scalar(setting.leaf_cost));
    made.add("MaxCuts", HostValue::row(std::vector<double>(cuts.begin(), cuts.end())));
    made.add("MaxDepth", HostValue::scalar(depth_value(setting.max_depth)));
    made.add("Bounds", HostValue::matrix(2, base_.rows.x.d, tree_bounds(base_.bounds, options_.shift, options_.seed, tree)));
    made.add("Threads", HostValue::scalar(threads));
    // A limit as MemoryLimit reads it: a whole number of bytes, below 1.8e19.
    made.add("MemoryLimit", HostValue::scalar(std::min(static_cast<double>(std::max<std::size_t>(memory, 1)), 1e18)));
    made.pass(given_, "PredictorNames");
    CallContext context;
    context.function = context_.function;
    context.hooks = hooks;
    if (!options_.bootstrap) {
      if (base_.weighted) made.add("Weights", HostValue::column(base_.weights));
      return fit_model(base_.rows, made.given(), context);
    }
    const std::vector<std::size_t> draws = bootstrap_rows(options_.seed, tree, base_.rows.x.n);
    const TrainingRows rows = resampled_rows(base_.rows, draws);
    if (base_.weighted) {
      std::vector<double> weights(draws.size());
      for (std::size_t k = 0; k < draws.size(); ++k) weights[k] = base_.weights[draws[k]];
      made.add("Weights", HostValue::column(std::move(weights)));
    }
    return fit_model(rows, made.given(), context);
  }

  const BaseRows& base_;
  const EnsembleOptions& options_;
  const GivenOptions& given_;
  const CallContext& context_;
  int32_t threads_;
  CallMemory memory_;
};

// The averaged shares of the trees on points already scaled, and the
// out-of-bag error of a bootstrapped ensemble on its own rows.
struct Scores {
  std::vector<double> averaged;  // m x K
  double oob_error = std::numeric_limits<double>::quiet_NaN();
};

// sum / trees per score; OOB only when oob_rows is given (the base rows);
// each tree's 1-based leaves when leaves is given.
Scores tree_scores(const std::vector<Model>& trees, const DataMatrix& x, int32_t threads, const CallContext& context,
                   const BaseRows* oob_rows, const EnsembleOptions* options, std::vector<double>* leaves = nullptr) {
  const std::size_t m = x.n;
  const std::size_t K = trees.front().num_classes();
  Scores scores;
  scores.averaged.assign(m * K, 0.0);
  std::vector<double> oob_sum;
  std::vector<int32_t> oob_count;
  if (oob_rows != nullptr) {
    oob_sum.assign(m * K, 0.0);
    oob_count.assign(m, 0);
  }
  std::vector<char> in_bag;
  if (leaves != nullptr) leaves->assign(m * trees.size(), 0.0);
  for (std::size_t t = 0; t < trees.size(); ++t) {
    const PointClasses classified = classify_rows(trees[t], x, threads, context);
    if (leaves != nullptr) {
      for (std::size_t i = 0; i < m; ++i) (*leaves)[i + t * m] = classified.leaves[i] + 1.0;
    }
    const HostValue shares = class_shares(trees[t], classified.leaves);
    for (std::size_t k = 0; k < m * K; ++k) scores.averaged[k] += shares.numbers[k];
    if (oob_rows == nullptr) continue;
    in_bag.assign(m, 0);
    for (const std::size_t row : bootstrap_rows(options->seed, static_cast<uint64_t>(t), m)) in_bag[row] = 1;
    for (std::size_t i = 0; i < m; ++i) {
      if (in_bag[i] != 0) continue;
      ++oob_count[i];
      for (std::size_t c = 0; c < K; ++c) oob_sum[i + c * m] += shares.numbers[i + c * m];
    }
  }
  const auto trees_d = static_cast<double>(trees.size());
  for (double& score : scores.averaged) score /= trees_d;
  if (oob_rows != nullptr) {
    const std::vector<int32_t> guess = classes_of_scores(oob_sum, m, K);
    double wrong = 0;
    double total = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (oob_count[i] == 0) continue;
      total += oob_rows->weights[i];
      if (guess[i] != oob_rows->rows.labels.classes[i]) wrong += oob_rows->weights[i];
    }
    if (total != 0) scores.oob_error = wrong / total;
  }
  return scores;
}

// The setting zelkor_cv chooses on the base rows, unshifted.
GridSetting cv_setting(const BaseRows& base, const GivenOptions& fit_given, const EnsembleOptions& options,
                       int32_t threads, const CallContext& context) {
  const TrainingRows& rows = base.rows;
  const DataMatrix& x = rows.x;
  const HostValue x_value = HostValue::matrix(x.n, x.d, std::vector<double>(x.data(), x.data() + x.n * x.d));
  const HostValue y_value = class_labels(rows.labels.names, rows.labels.classes);
  MadeOptions made;
  made.add("ClassNames", names_value(rows.labels.names));
  made.add("Bounds", HostValue::matrix(2, x.d, base.bounds));
  made.add("Seed", HostValue::scalar(static_cast<double>(options.seed)));
  made.add("Threads", HostValue::scalar(threads));
  made.add("Verbose", HostValue::flag(false));
  for (const char* name : {"Mode", "Penalty", "MaxCuts", "MaxDepth", "LeafCost", "MemoryLimit"}) made.pass(fit_given, name);
  if (base.weighted) made.add("Weights", HostValue::column(base.weights));
  const GivenOptions cv_given = made.given();
  std::vector<HostValue> pairs;
  for (std::size_t k = 0; k < cv_given.names.size(); ++k) {
    pairs.push_back(HostValue::text_value(cv_given.names[k]));
    pairs.push_back(*cv_given.values[k]);
  }
  CallContext cv_context;
  cv_context.function = "zelkor_cv";
  cv_context.hooks = context.hooks;
  try {
    const HostValue cv = toolbox_cv(x_value, y_value, pairs, cv_context);
    return setting_of(model_from_value(*cv.field("Model"), cv_context.function));
  } catch (const Failure& failure) {
    // zelkor_cv's failure, said of the ensemble.
    std::string identifier = failure.identifier();
    std::string message = failure.what();
    const std::string from = "zelkor_cv";
    if (identifier.compare(0, 7 + from.size(), "zelkor:" + from) == 0) {
      identifier.replace(7, from.size(), context.function);
    }
    if (message.compare(0, from.size(), from) == 0) message.replace(0, from.size(), context.function);
    throw Failure(identifier, message, failure.kind());
  }
}

struct Chosen {
  GridSetting setting;
  std::vector<Model> trees;
  Scores scores;
};

// The penalty weight whose ensemble errs least out of bag, among the
// default weights of the setting's kind; of equal errors the largest
// weight (the fewest leaves).
Chosen oob_choice(const GridSetting& base_setting, const BaseRows& base, const TreeLearning& learning,
                  const EnsembleOptions& options, const CallContext& context) {
  const TrainingRows& rows = base.rows;
  const std::size_t n = rows.x.n;
  const std::vector<double> example_weights = base.weighted ? base.weights : std::vector<double>(n, 1.0);
  // Bootstraps of n rows: weights for a training part of nearly all n.
  const auto folds = static_cast<int32_t>(std::min<std::size_t>(n + 1, 2147483647));
  const std::vector<double> candidates =
      default_penalty_weights(base_setting.penalty, rows.labels.classes, rows.labels.num_classes(), example_weights,
                              base.weighted, std::max<int32_t>(folds, 2), context.function);
  Chosen best;
  bool have = false;
  for (const double weight : candidates) {
    GridSetting setting = base_setting;
    setting.pen_wt.assign(rows.labels.num_classes(), weight);
    if (!base.leaf_cost_given) setting.leaf_cost = default_leaf_cost(setting.penalty, weight);
    std::vector<Model> trees = learning.learn(setting);
    Scores scores = tree_scores(trees, rows.x, learning.threads(), context, &base, &options);
    const double error = std::isnan(scores.oob_error) ? 2.0 : scores.oob_error;
    const double best_error = have ? (std::isnan(best.scores.oob_error) ? 2.0 : best.scores.oob_error) : 3.0;
    if (error <= best_error) {
      best.setting = setting;
      best.trees = std::move(trees);
      best.scores = std::move(scores);
      have = true;
    }
  }
  return best;
}

}  // namespace

EnsembleOptions read_ensemble_options(const GivenOptions& given, const std::string& function) {
  EnsembleOptions options;
  options.num_trees = static_cast<int32_t>(integer_option(given, "NumTrees", 100, function));
  options.shift = choice_option(given, "Shift", {"doubled", "none"}, "doubled", function) == "none" ? ShiftRule::none
                                                                                                    : ShiftRule::doubled;
  options.bootstrap = flag_option(given, "Bootstrap", false, function);
  options.scaling = choice_option(given, "FeatureScaling", {"bounds", "rank"}, "bounds", function) == "rank"
                        ? FeatureScaling::rank
                        : FeatureScaling::bounds;
  options.seed = static_cast<uint64_t>(integer_option_in(given, "Seed", 0, 0, kMostSeed, function));
  const HostValue* weight = given.find("PenaltyWeight");
  if (weight == nullptr) {
    options.route = PenaltyRoute::preset;
  } else if (weight->type == HostValue::Type::text) {
    options.route = choice_option(given, "PenaltyWeight", {"cv", "oob"}, "cv", function) == "oob" ? PenaltyRoute::oob
                                                                                                  : PenaltyRoute::cv;
  } else {
    options.route = PenaltyRoute::given;
  }
  if (options.route == PenaltyRoute::oob && !options.bootstrap) {
    fail_call(function, "PenaltyWeight", "PenaltyWeight 'oob' chooses by out-of-bag error: it needs Bootstrap true");
  }
  return options;
}

std::vector<double> tree_bounds(const std::vector<double>& bounds, ShiftRule shift, uint64_t seed, uint64_t tree) {
  if (shift == ShiftRule::none) return bounds;
  const std::size_t d = bounds.size() / 2;
  const std::vector<double> fractions = shift_fractions(seed, tree, d);
  std::vector<double> moved(bounds);
  for (std::size_t j = 0; j < d; ++j) {
    const double lo = bounds[2 * j];
    const double range = bounds[2 * j + 1] - lo;
    const double start = lo - fractions[j] * range;
    const double end = start + 2 * range;
    // A box past the largest double stays as it is.
    if (std::isfinite(start) && std::isfinite(end)) {
      moved[2 * j] = start;
      moved[2 * j + 1] = end;
    }
  }
  return moved;
}

std::vector<uint16_t> tree_max_cuts(const std::vector<uint16_t>& max_cuts, ShiftRule shift) {
  std::vector<uint16_t> cuts(max_cuts);
  if (shift == ShiftRule::none) return cuts;
  for (uint16_t& c : cuts) {
    if (c > 0 && c < kMostCutsPerDimension) ++c;
  }
  return cuts;
}

std::vector<int32_t> classes_of_scores(const std::vector<double>& scores, std::size_t m, std::size_t num_classes) {
  std::vector<int32_t> classes(m, 0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t c = 1; c < num_classes; ++c) {
      if (scores[i + c * m] > scores[i + static_cast<std::size_t>(classes[i]) * m]) classes[i] = static_cast<int32_t>(c);
    }
  }
  return classes;
}

Ensemble learn_ensemble(const TrainingRows& rows, const GivenOptions& given, const CallContext& context) {
  const std::string& f = context.function;
  const EnsembleOptions options = read_ensemble_options(given, f);
  if (options.scaling == FeatureScaling::rank && given.has("Bounds")) {
    fail_call(f, "Bounds", "Bounds are for FeatureScaling 'bounds'; under 'rank' each feature's box is its shares");
  }
  const GivenOptions fit_given = fit_options_of(given, options.route == PenaltyRoute::given);

  Ensemble ensemble;
  ensemble.num_features = rows.x.d;
  ensemble.class_names = rows.labels.names;
  ensemble.scaling = options.scaling;
  ensemble.shift = options.shift;
  ensemble.bootstrap = options.bootstrap;
  ensemble.seed = static_cast<double>(options.seed);
  ensemble.route = options.route;
  ensemble.rows_dropped = static_cast<double>(rows.dropped());

  BaseRows base;
  const std::size_t n = rows.x.n;
  if (options.scaling == FeatureScaling::rank) {
    ensemble.scales = rank_scales(rows.x);
    base.rows.x = scaled_matrix(rows.x, ensemble.scales);
  } else {
    base.rows.x = DataMatrix{n, rows.x.d, {}, rows.x.data()};
  }
  base.rows.labels = rows.labels;
  base.rows.kept.resize(n);
  for (std::size_t k = 0; k < n; ++k) base.rows.kept[k] = k;
  base.rows.given_rows = n;
  // zelkor_fit's checks of every option it takes; its default cuts and
  // bounds from the rows as given (under 'rank' the box is the shares').
  const FitSettings fit = read_fit_settings(fit_given, rows, f);
  base.bounds = options.scaling == FeatureScaling::rank ? bounds_option(GivenOptions(), base.rows.x, f) : fit.bounds;
  base.weights = fit.weights;
  base.weighted = given.has("Weights");
  base.leaf_cost_given = given.has("LeafCost");
  base.limits_given = given.has("MaxCuts") || given.has("MaxDepth");
  ensemble.predictor_names = predictor_names(given.find("PredictorNames"), rows.x.d, f);

  const TreeLearning learning(base, options, fit_given, context);
  Chosen chosen;
  if (options.route == PenaltyRoute::oob) {
    chosen = oob_choice(fit.setting, base, learning, options, context);
  } else {
    chosen.setting = options.route == PenaltyRoute::cv ? cv_setting(base, fit_given, options, learning.threads(), context)
                                                       : fit.setting;
    chosen.trees = learning.learn(chosen.setting);
    try {
      chosen.scores = tree_scores(chosen.trees, base.rows.x, learning.threads(), context,
                                  options.bootstrap ? &base : nullptr, &options);
    } catch (...) {
      rethrow_as_call_failure(f);
    }
  }
  const GridSetting& s = chosen.setting;
  ensemble.mode = s.mode;
  ensemble.penalty = s.penalty;
  ensemble.penalty_weight = s.pen_wt;
  ensemble.leaf_cost = s.leaf_cost;
  ensemble.max_cuts.assign(s.max_cuts.begin(), s.max_cuts.end());
  ensemble.max_depth = depth_value(s.max_depth);
  ensemble.bounds = base.bounds;
  ensemble.trees = std::move(chosen.trees);
  ensemble.oob_error = chosen.scores.oob_error;

  const std::size_t K = rows.labels.num_classes();
  const std::vector<int32_t> guess = classes_of_scores(chosen.scores.averaged, n, K);
  double wrong = 0;
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    total += base.weights[i];
    if (guess[i] != rows.labels.classes[i]) wrong += base.weights[i];
  }
  ensemble.resubstitution_loss = total == 0 ? 0.0 : wrong / total;
  ensemble.importance.assign(rows.x.d, 0.0);
  for (const Model& tree : ensemble.trees) {
    const std::vector<double> importance = feature_importance(tree);
    for (std::size_t j = 0; j < rows.x.d; ++j) ensemble.importance[j] += importance[j];
  }
  for (double& value : ensemble.importance) value /= static_cast<double>(ensemble.trees.size());
  return ensemble;
}

std::vector<double> ensemble_scores(const Ensemble& ensemble, const DataMatrix& x, int32_t threads,
                                    const CallContext& context, std::vector<double>* leaves) {
  if (ensemble.scaling == FeatureScaling::bounds) {
    return tree_scores(ensemble.trees, x, threads, context, nullptr, nullptr, leaves).averaged;
  }
  return tree_scores(ensemble.trees, scaled_matrix(x, ensemble.scales), threads, context, nullptr, nullptr, leaves)
      .averaged;
}

HostValue toolbox_ensemble(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                           const CallContext& context) {
  const GivenOptions given = read_option_pairs(options, context.function, 3);
  const TrainingRows rows =
      training_rows(x, y, given.find("ClassNames"), given.find("MissingRows"), context.function);
  // The trees' learnings take much the same memory: what one frees serves
  // the next instead of going back.
  const LargeBlockReuse reuse;
  return ensemble_value(learn_ensemble(rows, given, context));
}
