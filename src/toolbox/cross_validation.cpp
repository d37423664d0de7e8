// SPDX-License-Identifier: GPL-3.0-or-later
// zelkor_cv: the grid of settings, the folds, every learning of the grid in
// one run on a pool of threads, the choice of the best setting and its
// refit on all the data.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "toolbox/default_grid.h"
#include "toolbox/default_limits.h"
#include "toolbox/fit.h"
#include "toolbox/fold_assignment.h"
#include "toolbox/learn_settings.h"
#include "toolbox/option_table.h"
#include "toolbox/option_values.h"
#include "toolbox/toolbox.h"
#include "toolbox/toolbox_failure.h"

namespace {

// The options on the data, shared by the whole grid. bounds is a 2 x d matrix, column after
// column, and goes to the refit unchanged so that it scales the points as the folds did.
struct DataOptions {
  std::vector<double> bounds;
  std::vector<double> weights;  // given, or empty
  // Tells a given cost from none: without one, make_grid takes a default for each setting, and
  // leaf_cost is not read.
  bool has_leaf_cost = false;
  double leaf_cost = 0.0;
};

// One entry per row kept for training, not per row of X, with values 0 to count - 1.
struct FoldChoice {
  std::vector<int32_t> folds;  // 0-based
  int32_t count = 0;
};

// The folds come either from the caller's Folds, checked and renumbered, or from a stratified
// split by KFold and Seed. The two ways exclude each other, as a seed has no meaning for folds
// already made.
FoldChoice fold_options(const GivenOptions& given, const TrainingRows& rows, const std::string& f) {
  const EncodedLabels& labels = rows.labels;
  const std::size_t n = labels.classes.size();
  FoldChoice choice;
  if (given.has("Folds")) {
    if (given.has("KFold") || given.has("Seed")) fail_call(f, "Folds", "give either Folds or KFold and Seed, not both");
    const HostValue* folds = real_option(given, "Folds", f);
    const std::size_t given_rows = rows.given_rows;
    // Counted against the rows as given, before any were left out, since the caller numbers the
    // rows of X. A row left out still needs a positive integer here; a NaN fails the comparison.
    bool ok = folds->is_vector() && folds->count() == given_rows;
    for (std::size_t i = 0; ok && i < given_rows; ++i) {
      ok = folds->numbers[i] >= 1 && std::floor(folds->numbers[i]) == folds->numbers[i];
    }
    if (!ok) {
      fail_call(f, "Folds", "Folds must hold " + std::to_string(given_rows) + " positive integers, one per row of X");
    }
    const std::vector<double> kept = rows.kept_values(folds->numbers);
    const double most = *std::max_element(kept.begin(), kept.end());
    // The values are positive integers, so they cover 1..F exactly when the number of distinct
    // ones equals the largest. Folds 1, 3, 3 have largest 3 but two distinct values and are
    // refused. Only kept rows count, so a fold whose rows were all left out is refused too.
    std::vector<double> used(kept);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    if (most < 2 || static_cast<double>(used.size()) != most) {
      fail_call(f, "Folds", "Folds must use every fold 1..F, F at least 2 (here F = " + number_text(most) + ")");
    }
    // The test above bounds the largest fold by the number of kept rows, which also rules out an
    // infinity before this conversion.
    choice.count = static_cast<int32_t>(most);
    for (const double v : kept) choice.folds.push_back(static_cast<int32_t>(v) - 1);
    return choice;
  }
  // Comes before KFold is read, because its range 2..n would be empty.
  if (n < 2) {
    fail_call(f, "KFold", "cross-validation needs at least 2 rows with a label to make 2 folds; X has " +
                              std::to_string(n));
  }
  choice.count = static_cast<int32_t>(integer_option_in(given, "KFold", 10, 2, static_cast<double>(n), f));
  const double seed = integer_option_in(given, "Seed", 0, 0, kMostSeed, f);
  std::vector<std::size_t> sizes(labels.num_classes(), 0);
  for (const int32_t c : labels.classes) ++sizes[static_cast<std::size_t>(c)];
  // Every fold must get an example of each class, so the rarest class sets the limit: with 7
  // examples of one class, KFold 10 is refused. On a tie the first such class is named.
  const auto smallest = std::min_element(sizes.begin(), sizes.end());
  if (*smallest < static_cast<std::size_t>(choice.count)) {
    fail_call(f, "KFold", "KFold is " + std::to_string(choice.count) + ", but class " +
                              class_text(labels.names, static_cast<std::size_t>(smallest - sizes.begin())) +
                              " of y has only " +
                              std::to_string(*smallest) +
                              " examples; stratified folds need at least KFold of each class: choose a smaller KFold "
                              "or give Folds");
  }
  // The engine numbers classes from 1, the labels here from 0. The shift is made on a copy, as the
  // labels are used again for the grid and the learning.
  std::vector<int32_t> engine_classes(labels.classes);
  for (int32_t& c : engine_classes) ++c;
  choice.folds = stratified_folds(engine_classes, static_cast<int32_t>(labels.num_classes()), choice.count,
                                  static_cast<uint64_t>(seed));
  return choice;
}

std::string rule_option(const GivenOptions& given, const std::string& f) {
  const HostValue* rule = given.find("Rule");
  if (rule == nullptr) return "min";
  // A value that is not one row of text becomes an empty string, which matches neither rule, so
  // one message serves both mistakes.
  std::string text = rule->is_text_row() ? rule->text_row() : std::string();
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (text != "min" && text != "1se") fail_call(f, "Rule", "Rule must be 'min' or '1se'");
  return text;
}

// Turns MaxCuts into choices of one limit per feature. Values are checked against the option
// table's range before they are narrowed to 16 bits.
std::vector<std::vector<uint16_t>> given_cut_choices(const HostValue* cuts, const DataMatrix& x, const std::string& f) {
  const OptionRule& rule = option_rule("MaxCuts");
  bool ok = cuts->is_matrix() && (cuts->is_vector() || cuts->cols() == x.d);
  for (std::size_t k = 0; ok && k < cuts->numbers.size(); ++k) {
    const double v = cuts->numbers[k];
    ok = v >= rule.lowest && v <= rule.highest && std::floor(v) == v;
  }
  if (!ok) {
    fail_call(f, "MaxCuts", "MaxCuts must be a vector of integers in 0.." + number_text(rule.highest) +
                                " (one per choice) or a matrix of " + std::to_string(x.d) +
                                " columns (one choice per row)");
  }
  std::vector<std::vector<uint16_t>> choices;
  // A value with d columns is read by rows, even if it is a single row. With d = 3, the row 4 4 2
  // is one choice, while the column 4, 6 is two: 4 4 4 and 6 6 6. With one feature each number is
  // a choice of its own.
  if (x.d > 1 && cuts->cols() == x.d) {
    for (std::size_t r = 0; r < cuts->rows(); ++r) {
      std::vector<uint16_t> row;
      // The host stores columns one after another, so row r of column j lies at r + j * rows.
      for (std::size_t j = 0; j < x.d; ++j) row.push_back(static_cast<uint16_t>(cuts->numbers[r + j * cuts->rows()]));
      choices.push_back(row);
    }
  } else {
    for (const double v : cuts->numbers) choices.emplace_back(x.d, static_cast<uint16_t>(v));
  }
  return choices;
}

// The MaxCuts and MaxDepth choices: without either, default_grid_limits;
// with MaxDepth alone, default_feature_cuts under each; with MaxCuts alone,
// no budget.
GridLimits cut_limit_choices(const GivenOptions& given, const DataMatrix& x, const EncodedLabels& labels,
                             const std::string& f) {
  const HostValue* cuts = real_option(given, "MaxCuts", f);
  GridLimits limits;
  limits.max_depths = depth_option(given, true, f);
  // With neither option given the default limits are returned as they are, past the check at the
  // end.
  if (cuts == nullptr && limits.max_depths.empty()) return default_grid_limits(x, labels.classes, labels.num_classes());
  limits.max_cuts = cuts == nullptr ? std::vector<std::vector<uint16_t>>{default_feature_cuts(x)}
                                    : given_cut_choices(cuts, x, f);
  // One entry meaning no budget, so that the loops over depths still run once for each choice of
  // cuts.
  if (limits.max_depths.empty()) limits.max_depths = {kNoDepthBudget};
  for (const std::vector<uint16_t>& choice : limits.max_cuts) {
    // make_grid crosses every choice of cuts with every depth, so each pair is checked here,
    // before any learning starts.
    for (const int32_t depth : limits.max_depths) check_depth_budget(choice, depth, f);
  }
  return limits;
}

// The grid's settings, in the order Mode, Penalty, MaxCuts, MaxDepth, PenaltyWeight
// (the last varying fastest); each keeps its weights as given (a scalar or
// one per class) for the result's Grid.
struct Grid {
  std::vector<GridSetting> settings;
  // Runs parallel to settings: entry g belongs to setting g, and both must be extended together.
  std::vector<std::vector<double>> shown_weights;
};

// Crosses the choices into one flat list. One mode, two penalties, one choice of cuts, two depths
// and five weights make 1 * 2 * 1 * 2 * 5 = 20 settings.
Grid make_grid(const GivenOptions& given, const DataOptions& o, const DataMatrix& x, const EncodedLabels& labels,
               int32_t folds, const std::string& f) {
  const std::size_t K = labels.num_classes();
  const std::vector<int32_t> modes = integer_list_option(given, "Mode", {1}, f);
  if (std::find(modes.begin(), modes.end(), 3) != modes.end() && K != 2) {
    fail_call(f, "Mode", "Mode 3 needs exactly two classes; y has " + std::to_string(K));
  }
  const std::vector<int32_t> kinds = integer_list_option(given, "Penalty", {2, 3}, f);
  const GridLimits limits = cut_limit_choices(given, x, labels, f);
  std::vector<std::vector<double>> given_weights;  // one row per choice
  const HostValue* w = real_option(given, "PenaltyWeight", f);
  if (w != nullptr) {
    bool ok = w->is_matrix() && (w->is_vector() || w->cols() == K);
    for (std::size_t k = 0; ok && k < w->numbers.size(); ++k) ok = w->numbers[k] >= 0;
    if (!ok) {
      fail_call(f, "PenaltyWeight", "PenaltyWeight must be a vector of non-negative weights, or a matrix of " +
                                        std::to_string(K) + " columns (one row per choice, a weight per class)");
    }
    // The vector test comes first, so a vector of K numbers means K scalar choices, not one choice
    // with a weight per class.
    if (w->is_vector()) {
      for (const double v : w->numbers) given_weights.push_back({v});
    } else {
      if (std::find(kinds.begin(), kinds.end(), 1) != kinds.end()) {
        fail_call(f, "PenaltyWeight", "Penalty 1 takes scalar weights only");
      }
      for (std::size_t r = 0; r < w->rows(); ++r) {
        std::vector<double> row;
        for (std::size_t c = 0; c < K; ++c) row.push_back(w->numbers[r + c * w->rows()]);
        given_weights.push_back(row);
      }
    }
  }
  // Without given weights each example counts 1; the separate flag passed below still lets the
  // defaults know that none were given.
  const std::vector<double> example_weights = o.weights.empty() ? std::vector<double>(x.n, 1.0) : o.weights;
  Grid grid;
  for (const int32_t mode : modes) {
    for (const int32_t kind : kinds) {
      // Penalty 4 goes with Mode 3 alone. Other modes pass over it, so a mixed list of modes is
      // allowed, and the grid can end up empty, which is caught after the loops.
      if (kind == 4 && mode != 3) continue;
      std::vector<std::vector<double>> weights = given_weights;
      // Default weights depend on the penalty, so they are worked out anew for each kind, and two
      // penalties may get lists of different lengths. Given weights serve all kinds alike.
      if (w == nullptr) {
        for (const double v : default_penalty_weights(kind, labels.classes, K, example_weights, !o.weights.empty(),
                                                      folds, f)) {
          weights.push_back({v});
        }
      }
      for (const std::vector<uint16_t>& choice : limits.max_cuts) {
        for (const int32_t depth : limits.max_depths) {
          for (const std::vector<double>& row : weights) {
            GridSetting s;
            s.mode = mode;
            s.penalty = kind;
            // The learning takes one weight per class, so a scalar is repeated K times, while row
            // keeps the form the caller gave for the result.
            s.pen_wt = row.size() == 1 ? std::vector<double>(K, row[0]) : row;
            s.max_cuts = choice;
            s.max_depth = depth;
            // The default follows the first class's weight, so pen_wt must be filled in before
            // this line.
            s.leaf_cost = o.has_leaf_cost ? o.leaf_cost : default_leaf_cost(kind, s.pen_wt[0]);
            grid.settings.push_back(s);
            grid.shown_weights.push_back(row);
          }
        }
      }
    }
  }
  if (grid.settings.empty()) fail_call(f, "Penalty", "the grid is empty: Penalty 4 needs Mode 3");
  return grid;
}

// Rule "min" takes the least error, then the fewest leaves, then the first in grid order. Rule
// "1se" takes the fewest leaves among settings within one standard error of that choice, then the
// least error. With errors 0.10, 0.11, 0.15, a standard error of 0.02 for the first and 9, 4, 2
// leaves, "min" picks the first; "1se" allows up to 0.12 and picks the second.
std::size_t best_index(const std::vector<double>& err, const std::vector<double>& se, const std::vector<double>& leaves,
                       const std::string& rule) {
  // Keeps all the ties, in their order, so that calls can be chained with the next criterion.
  // Exact comparison is right here because least is one of the values compared. pick must not be
  // empty; make_grid refuses an empty grid.
  const auto least_of = [](const std::vector<std::size_t>& pick, const std::vector<double>& by) {
    double least = by[pick[0]];
    for (const std::size_t g : pick) least = std::min(least, by[g]);
    std::vector<std::size_t> kept;
    for (const std::size_t g : pick) {
      if (by[g] == least) kept.push_back(g);
    }
    return kept;
  };
  std::vector<std::size_t> all(err.size());
  for (std::size_t g = 0; g < all.size(); ++g) all[g] = g;
  std::size_t b = least_of(least_of(all, err), leaves)[0];
  if (rule == "1se") {
    std::vector<std::size_t> pick;
    for (std::size_t g = 0; g < err.size(); ++g) {
      if (err[g] <= err[b] + se[b]) pick.push_back(g);
    }
    b = least_of(least_of(pick, leaves), err)[0];
  }
  return b;
}

// The default of only, the largest std::size_t, stands for the whole grid; any other value gives
// the record of that one setting, so Grid and Best have the same fields.
HostValue grid_value(const Grid& grid, std::size_t only = static_cast<std::size_t>(-1)) {
  std::vector<HostValue> fields;
  for (std::size_t g = 0; g < grid.settings.size(); ++g) {
    if (only != static_cast<std::size_t>(-1) && g != only) continue;
    const GridSetting& s = grid.settings[g];
    // The values must follow the order of the names in the return statement, setting after
    // setting.
    fields.push_back(HostValue::scalar(s.mode));
    fields.push_back(HostValue::scalar(s.penalty));
    fields.push_back(HostValue::row(grid.shown_weights[g]));
    fields.push_back(HostValue::row(std::vector<double>(s.max_cuts.begin(), s.max_cuts.end())));
    fields.push_back(HostValue::scalar(depth_value(s.max_depth)));
  }
  return HostValue::record_column({"Mode", "Penalty", "PenaltyWeight", "MaxCuts", "MaxDepth"}, std::move(fields));
}

}  // namespace

// Reads and checks the options first, then runs all learnings of the grid, averages them over the
// folds, picks a setting and fits it on all kept rows. A bad option thus fails before the long run
// begins.
HostValue toolbox_cv(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options,
                     const CallContext& context) {
  const std::string& f = context.function;
  const GivenOptions given = read_option_pairs(options, f, 3);
  const TrainingRows rows = training_rows(x, y, given.find("ClassNames"), given.find("MissingRows"), f);
  const DataMatrix& data = rows.x;
  const EncodedLabels& labels = rows.labels;

  DataOptions o;
  o.bounds = bounds_option(given, data, f);
  o.weights = weights_option(given, rows, WeightUse::learning_and_measuring, f);
  o.has_leaf_cost = leaf_cost_option(given, f, o.leaf_cost);
  const FoldChoice folds = fold_options(given, rows, f);
  const std::string rule = rule_option(given, f);
  const int32_t threads = threads_option(given, f);
  const bool verbose = flag_option(given, "Verbose", true, f);
  const Grid grid = make_grid(given, o, data, labels, folds.count, f);
  const CallMemory memory = memory_option(given, f);

  CrossValidationData cv_data;
  cv_data.dim = static_cast<int32_t>(data.d);
  cv_data.nb_c = static_cast<int32_t>(labels.num_classes());
  cv_data.coords = unit_cube_points(data, o.bounds);
  // The run takes classes numbered from 1 but folds numbered from 0, so only the classes are
  // shifted.
  for (const int32_t c : labels.classes) cv_data.classes.push_back(c + 1);
  cv_data.weights = o.weights;
  cv_data.folds = folds.folds;
  cv_data.nb_folds = folds.count;

  GridRunOptions run;
  run.threads = threads;
  // Needs both the Verbose option and a front end that takes progress; otherwise the callback
  // stays unset.
  if (verbose && context.progress) {
    // This callback and the two below hold context by reference, which is sound because run_grid
    // is called within this function, while context is alive.
    run.progress = [&context](std::size_t done, std::size_t total, double seconds) {
      char line[160];
      std::snprintf(line, sizeof line, "zelkor_cv: %.0f of %.0f learnings done, %.0f s\n", static_cast<double>(done),
                    static_cast<double>(total), seconds);
      context.progress(line);
    };
  }
  run.engine_text = [&context](const std::string& text) { context.hooks.print(Channel::host_console, text.c_str()); };
  run.interrupted = [&context] {
    // A front end may leave the hook null, which reads as not interrupted.
    return context.hooks.interrupted != nullptr && context.hooks.interrupted(context.hooks.context);
  };
  run.memory_limit = memory.bytes;
  run.memory_source = memory.source;
  GridOutcome outcome;
  try {
    outcome = run_grid(cv_data, grid.settings, run);
  } catch (...) {
    // Whatever the run throws leaves as a failure of this call, under the name of the function the
    // user called.
    rethrow_as_call_failure(f);
  }

  const std::size_t G = grid.settings.size();
  const auto F = static_cast<std::size_t>(folds.count);
  std::vector<double> fold_error(G * F);  // G x F, column after column
  std::vector<double> error(G), error_se(G), leaves(G);
  for (std::size_t g = 0; g < G; ++g) {
    double sum = 0;
    double leaf_sum = 0;
    for (std::size_t k = 0; k < F; ++k) {
      // The run keeps the folds of one setting together, while the host's G x F matrix keeps the
      // settings of one fold together. With G = 2 and F = 3, setting 1 in fold 0 is read at 3 and
      // written at 1.
      fold_error[g + k * G] = outcome.fold_error[g * F + k];
      sum += outcome.fold_error[g * F + k];
      leaf_sum += outcome.leaves[g * F + k];
    }
    // A plain mean over the folds: each counts the same, whatever its number of rows.
    error[g] = sum / static_cast<double>(F);
    leaves[g] = leaf_sum / static_cast<double>(F);
    double squares = 0;
    for (std::size_t k = 0; k < F; ++k) {
      const double deviation = outcome.fold_error[g * F + k] - error[g];
      squares += deviation * deviation;
    }
    // The sample standard deviation over the root of F. Errors 0.1, 0.2, 0.3 have squares summing
    // to 0.02, a deviation of 0.1 and a standard error near 0.058. Both ways of making folds give
    // at least 2, so F - 1 is not zero.
    error_se[g] = std::sqrt(squares / static_cast<double>(F - 1)) / std::sqrt(static_cast<double>(F));
  }
  const std::size_t best = best_index(error, error_se, leaves, rule);

  // The refit: zelkor_fit's learning with the best setting and the data options.
  GivenOptions refit;
  // refit holds pointers, not values, so each value made here is a named local that lives until
  // fit_model has returned.
  const HostValue bounds_value = HostValue::matrix(2, data.d, o.bounds);
  const GridSetting& chosen = grid.settings[best];
  const HostValue mode = HostValue::scalar(chosen.mode);
  const HostValue penalty = HostValue::scalar(chosen.penalty);
  // The weight goes in as shown in the grid, scalar or one per class, which is the form the option
  // takes from a caller.
  const HostValue weight = HostValue::row(grid.shown_weights[best]);
  const HostValue cuts = HostValue::row(std::vector<double>(chosen.max_cuts.begin(), chosen.max_cuts.end()));
  const HostValue depth = HostValue::scalar(depth_value(chosen.max_depth));
  const HostValue threads_value = HostValue::scalar(threads);
  refit.names = {"Bounds", "Mode", "Penalty", "PenaltyWeight", "MaxCuts", "MaxDepth", "Threads"};
  // Entries match names by position, so a name added above needs its value at the same place here.
  refit.values = {&bounds_value, &mode, &penalty, &weight, &cuts, &depth, &threads_value};
  // These pass through just as the caller gave them, and only when given, so that the fit applies
  // its own defaults for the others.
  for (const char* name : {"Weights", "LeafCost", "MemoryLimit", "PredictorNames"}) {
    if (given.has(name)) {
      refit.names.push_back(name);
      refit.values.push_back(given.find(name));
    }
  }
  const Model model = fit_model(rows, refit, context);

  // Each row's fold; NaN for a row left out.
  std::vector<double> fold_of(rows.given_rows, std::nan(""));
  // kept[k] is the place in X of the k-th training row. With three rows, kept 0 and 2, and folds 1
  // and 0, the column reads 2, NaN, 1: numbered from 1 again, as the Folds option takes them.
  for (std::size_t k = 0; k < rows.kept.size(); ++k) fold_of[rows.kept[k]] = folds.folds[k] + 1.0;
  return HostValue::record_of({{"Grid", grid_value(grid)},
                               {"Error", HostValue::column(error)},
                               {"ErrorSE", HostValue::column(error_se)},
                               {"FoldError", HostValue::matrix(G, F, fold_error)},
                               {"NumLeaves", HostValue::column(leaves)},
                               {"Folds", HostValue::column(fold_of)},
                               {"Rule", HostValue::text_value(rule)},
                               {"BestIndex", HostValue::scalar(static_cast<double>(best + 1))},
                               {"Best", grid_value(grid, best)},
                               {"Model", model_value(model)}});
}
