// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox core as its front ends call it: name/value pairs read against
// the option table, each option's range with the identifier and message a
// user sees; the faults of the former .m functions that the core closes;
// label encoding; the default grid of zelkor_cv; and zelkor_fit and
// zelkor_cv end to end on the examples of their help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/failure.h"
#include "toolbox/data.h"
#include "toolbox/cv_grid.h"
#include "toolbox/default_grid.h"
#include "toolbox/default_limits.h"
#include "toolbox/toolbox.h"
#include "test_support.h"

namespace {

// Bounds from -kRealMax to kRealMax are about 3.6e308 wide, which overflows to infinity when taken
// as upper minus lower. The tests below use them to show that the scaling does not depend on that
// difference being finite.
constexpr double kRealMax = std::numeric_limits<double>::max();

// One argument of a call as a user writes it: a text, a number or any value.
struct Arg {
  // The converting constructors let one braced list mix texts, numbers and ready values, so that a
  // call in a test reads as a user writes it; pairs() then unwraps them.
  HostValue value;
  Arg(const char* text) : value(HostValue::text_value(text)) {}  // NOLINT: implicit on purpose
  Arg(double number) : value(HostValue::scalar(number)) {}       // NOLINT
  // Without this overload a literal 0 would be ambiguous, since it converts equally well to double
  // and to a null const char*. A bool would also land here and become a number, which is why
  // logical options are written with HostValue::flag.
  Arg(int number) : value(HostValue::scalar(number)) {}          // NOLINT
  Arg(HostValue v) : value(std::move(v)) {}                      // NOLINT
};
// Flattens the list into names and values in turn and does not check that they pair up. The
// refusal cases rely on this: they pass a lone name, or a number where a name belongs.
std::vector<HostValue> pairs(std::initializer_list<Arg> args) {
  std::vector<HostValue> values;
  for (const Arg& a : args) values.push_back(a.value);
  return values;
}

// A row, not a column: options such as Weights are given in either shape in these tests, and
// repeated(19, 1) gives a vector one short of the 20 rows of cv_x.
HostValue repeated(std::size_t n, double value) { return HostValue::row(std::vector<double>(n, value)); }

// The function name set here comes back in front of each refusal, as in "zelkor:zelkor_fit:Mode"
// and "zelkor_fit: ...", which the tests compare against.
CallContext context_of(const std::string& function) {
  CallContext context;
  context.function = function;
  return context;
}

// Positional inputs 1 and 2 are x and y, so the first option name is input 3 in the messages. A
// refusal leaves as a Failure exception, to be caught with refusal_of.
HostValue fit(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options) {
  return toolbox_fit(x, y, options, context_of("zelkor_fit"));
}
HostValue cv(const HostValue& x, const HostValue& y, const std::vector<HostValue>& options) {
  return toolbox_cv(x, y, options, context_of("zelkor_cv"));
}


// Gives the named field of one element of a record or record array. The result may refer into the
// record, so keep the record alive while using it. A missing name fails the test but lets it run
// on with an empty value.
const HostValue& field(const HostValue& record, const char* name, std::size_t element = 0) {
  const HostValue* value = record.field(name, element);
  if (value == nullptr) {
    ADD_FAILURE() << "no field " << name;
    static const HostValue none;
    return none;
  }
  return *value;
}

// Two values alike in every part (NaN equal to NaN).
bool same_value(const HostValue& a, const HostValue& b) {
  // Type, class, shape, texts, field names and the lengths of both lists are compared first, so
  // that the loops below can index b with the counts of a.
  if (a.type != b.type || a.class_name != b.class_name || a.size != b.size || a.texts != b.texts ||
      a.field_names != b.field_names || a.numbers.size() != b.numbers.size() || a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.numbers.size(); ++k) {
    // NaN differs from itself under ==, so a pair of NaNs needs its own test. Zeros of either sign
    // count as equal.
    if (!(a.numbers[k] == b.numbers[k] || (std::isnan(a.numbers[k]) && std::isnan(b.numbers[k])))) return false;
  }
  for (std::size_t k = 0; k < a.fields.size(); ++k) {
    // Records hold their fields as values of the same type, so the comparison goes down through
    // nested records, such as the model inside a result of cv().
    if (!same_value(a.fields[k], b.fields[k])) return false;
  }
  return true;
}

// ---- Data.

// zelkor_fit's: four points in [0, 1]^2, classes 0 0 1 0.
HostValue fit_x() { return HostValue::matrix(4, 2, {0.1, 0.3, 0.6, 0.9, 0.2, 0.8, 0.4, 0.9}); }
// The matrix above is stored column by column, so its points are (0.1, 0.2), (0.3, 0.8), (0.6,
// 0.4) and (0.9, 0.9). The third is the one point of class 1.
HostValue fit_y() { return HostValue::column({0, 0, 1, 0}); }

// zelkor_cv's: twenty points, ten of each class, so that the default ten
// folds can be stratified.
HostValue cv_x() {
  // Column-major storage: entries 0 to 19 are the first feature and entries 20 to 39 the second,
  // so point i has its two values 20 entries apart.
  std::vector<double> values(40);
  for (int i = 0; i < 20; ++i) {
    values[i] = (i + 1) / 20.0;
    // As 7 and 20 share no factor, the second feature takes each of 0, 0.05, ..., 0.95 once, in a
    // scattered order. The first point gets 7 / 20 = 0.35 and the last 140 % 20 = 0.
    values[20 + i] = ((7 * (i + 1)) % 20) / 20.0;
  }
  return HostValue::matrix(20, 2, values);
}
HostValue cv_y() {
  std::vector<double> y(20);
  // The first feature alone separates the classes: it is at most 0.5 for class 0 and at least 0.55
  // for class 1. Ten examples of a class also set the limit that the KFold 11 case runs into.
  for (int i = 0; i < 20; ++i) y[i] = i >= 10;
  return HostValue::column(y);
}

// The example of zelkor_cv's help: 40 points on a diagonal boundary.
HostValue help_cv_x() {
  // Both features are permutations of fortieths: the first runs from 0.025 to 1 and the second
  // from 0 to 0.975. The test of the help's example expects exactly these ends as the refitted
  // model's Bounds.
  std::vector<double> values(80);
  for (int i = 1; i <= 40; ++i) {
    values[i - 1] = i / 40.0;
    values[40 + i - 1] = ((7 * i) % 40) / 40.0;
  }
  return HostValue::matrix(40, 2, values);
}
HostValue help_cv_y() {
  const HostValue x = help_cv_x();
  std::vector<double> y(40);
  // Entry 40 + i is the second feature of the same point. The boundary is slanted, so cuts along
  // the axes can only approximate it; point 0, at (0.025, 0.175), gives 0.0775 and so label 0.
  for (std::size_t i = 0; i < 40; ++i) y[i] = x.numbers[i] + 0.3 * x.numbers[40 + i] > 0.6 ? 1 : 0;
  HostValue labels = HostValue::column(y);
  // The numbers stay doubles and the class name alone marks the labels as logical, which is enough
  // for the toolbox to treat them as that type.
  labels.class_name = "logical";
  return labels;
}

// ---- Option pairs.

struct OptionCase {
  // One call that must be refused. The function selects the data it runs on in refusal_of_case(),
  // and an empty y stands for that function's usual labels.
  const char* function;
  std::vector<HostValue> options;
  const char* what;  // the identifier's last part
  // A part of the expected message, looked for anywhere in it. The pointer is not owned, so text
  // built at run time must outlive the table.
  const char* fragment;
  HostValue y;  // none: the function's usual labels
};

Refusal refusal_of_case(const OptionCase& c) {
  const std::string function = c.function;
  // A case that leaves y as {} gets a default HostValue, which is empty; that is the sign to use
  // the labels matching the function's own x.
  const bool own_y = !c.y.is_empty();
  if (function == "zelkor_fit") return refusal_of([&] { fit(fit_x(), own_y ? c.y : fit_y(), c.options); });
  if (function == "zelkor_cv") return refusal_of([&] { cv(cv_x(), own_y ? c.y : cv_y(), c.options); });
  // The model is fitted outside refusal_of, so a failure here leaves as an exception instead of
  // passing for the refusal that zelkor_predict should give.
  const HostValue model = fit(fit_x(), fit_y(), pairs({"MaxCuts", 2, "Threads", 1}));
  return refusal_of([&] { toolbox_predict(model, fit_x(), c.options, context_of("zelkor_predict")); });
}

// The cases are run through one loop, and each is checked in three ways: the identifier's last
// part, a fragment of the message, and the function name at the message's start.
TEST(ToolboxOptions, EveryRefusalNamesTheOptionAndItsRule) {
  // Labels for the Mode 3 cases, which need exactly two classes. There are four labels for the
  // rows of fit_x, and three_cv plays the same part for the twenty rows of cv_x.
  const HostValue three_classes = HostValue::column({0, 1, 2, 0});
  std::vector<double> three_cv(20);
  for (int i = 0; i < 20; ++i) three_cv[i] = i % 3;
  std::vector<double> folds(20), three_folds(20), one_fold(20, 1);
  for (int i = 0; i < 20; ++i) {
    folds[i] = 1 + i % 2;
    // The largest number is 3 but fold 2 has no row, so the check that folds 1..F are all used is
    // what refuses this vector; the folds vector above, of 1 and 2 in turn, is a proper split.
    three_folds[i] = 1 + 2 * (i % 2);  // 1 and 3, fold 2 left out
  }
  // The whole list is spelled out, so adding, renaming or reordering an option changes the
  // expected message here and in cv_names.
  const std::string fit_names =
      "the options are 'MaxCuts' 'MaxDepth' 'Mode' 'Penalty' 'PenaltyWeight' 'LeafCost' 'Weights' 'Bounds' 'ClassNames' "
      "'PredictorNames' 'MissingRows' 'Threads' 'MemoryLimit'";
  const std::string cv_names =
      "the options are 'MaxCuts' 'MaxDepth' 'Mode' 'Penalty' 'PenaltyWeight' 'LeafCost' 'Weights' 'Bounds' 'ClassNames' "
      "'PredictorNames' 'MissingRows' 'KFold' 'Seed' 'Folds' 'Rule' 'Threads' 'Verbose' 'MemoryLimit'";
  // Named strings rather than temporaries, because the table below keeps their c_str() pointers
  // until the loop has ended.
  const std::string unknown_fit = "unknown option 'MaxCut'; " + fit_names;
  const std::string unknown_cv = "unknown option 'Fold'; " + cv_names;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Inputs are numbered over the whole call, data included: with two data inputs, the options
  // {"Mode", 1, 5, 1} put the stray 5 at input 5. Many cases sit just outside a range, such as 17
  // for 0..16, 1025 for 1..1024 and 21 for 2..20.
  const OptionCase kCases[] = {
      // The pairs themselves.
      {"zelkor_fit", pairs({"MaxCuts"}), "options", "options come in name, value pairs", {}},
      {"zelkor_fit", pairs({3, 4}), "options", "input 3 must be an option name", {}},
      {"zelkor_fit", pairs({"Mode", 1, 5, 1}), "options", "input 5 must be an option name", {}},
      {"zelkor_fit", pairs({"", 1}), "options", "input 3 must be an option name", {}},
      {"zelkor_fit", pairs({HostValue::text_rows({"Mode", "Mode"}, 4), 1}), "options", "input 3", {}},
      {"zelkor_fit", pairs({HostValue::text_cells(1, 1, {"Mode"}), 1}), "options", "input 3", {}},
      {"zelkor_fit", pairs({"MaxCut", 3}), "unknownOption", unknown_fit.c_str(), {}},
      {"zelkor_fit", pairs({"KFold", 2}), "unknownOption", "unknown option 'KFold'", {}},
      {"zelkor_fit", pairs({"Verbose", 0}), "unknownOption", "unknown option 'Verbose'", {}},
      {"zelkor_cv", pairs({"KFold"}), "options", "options come in name, value pairs", {}},
      {"zelkor_cv", pairs({"KFold", 2, 7, 1}), "options", "input 5 must be an option name", {}},
      {"zelkor_cv", pairs({"Fold", 2}), "unknownOption", unknown_cv.c_str(), {}},
      {"zelkor_predict", pairs({"Threads"}), "options", "options come in name, value pairs", {}},
      {"zelkor_predict", pairs({3, 1}), "options", "input 3 must be an option name", {}},
      {"zelkor_predict", pairs({"MaxCuts", 1}), "unknownOption",
       "unknown option 'MaxCuts'; the only option is 'Threads'", {}},
      // Names in any case.
      {"zelkor_fit", pairs({"maxcuts", 17}), "MaxCuts", "MaxCuts must be a scalar or 2 integers in 0..16", {}},
      {"zelkor_fit", pairs({"PENALTYweight", -1}), "PenaltyWeight", "PenaltyWeight must be", {}},
      {"zelkor_cv", pairs({"kfold", 1}), "KFold", "KFold must be", {}},
      {"zelkor_predict", pairs({"threads", 2.5}), "Threads", "Threads must be a whole number from 1 to 1024", {}},
      // Mode and Penalty.
      {"zelkor_fit", pairs({"Mode", 4}), "Mode", "Mode must be one of [1 2 3]", {}},
      {"zelkor_fit", pairs({"Mode", HostValue::row({1, 2})}), "Mode", "Mode must be one of [1 2 3]", {}},
      {"zelkor_fit", pairs({"Mode", 1.5}), "Mode", "Mode must be one of [1 2 3]", {}},
      {"zelkor_fit", pairs({"Mode", nan}), "Mode", "Mode must be real and finite (no NaN or Inf)", {}},
      {"zelkor_fit", pairs({"Mode", "a"}), "Mode", "Mode must be real and finite", {}},
      {"zelkor_fit", pairs({"Mode", 3}), "Mode", "Mode 3 needs exactly two classes; y has 3", three_classes},
      {"zelkor_fit", pairs({"Penalty", 0}), "Penalty", "Penalty must be one of [1 2 3 4]", {}},
      {"zelkor_fit", pairs({"Penalty", 4}), "Penalty", "Penalty 4 needs Mode 3", {}},
      {"zelkor_cv", pairs({"Mode", HostValue::row({1, 4})}), "Mode", "Mode must be a list of integers in 1..3", {}},
      {"zelkor_cv", pairs({"Mode", HostValue::matrix(2, 2, {1, 1, 1, 1})}), "Mode", "list of integers", {}},
      {"zelkor_cv", pairs({"Mode", HostValue::row({1, 3}), "KFold", 2}), "Mode",
       "Mode 3 needs exactly two classes; y has 3", HostValue::column(three_cv)},
      {"zelkor_cv", pairs({"Penalty", HostValue::row({2, 5})}), "Penalty", "Penalty must be a list of integers in 1..4",
       {}},
      {"zelkor_cv", pairs({"Penalty", 4}), "Penalty", "the grid is empty: Penalty 4 needs Mode 3", {}},
      // MaxCuts.
      {"zelkor_fit", pairs({"MaxCuts", 17}), "MaxCuts", "MaxCuts must be a scalar or 2 integers in 0..16", {}},
      {"zelkor_fit", pairs({"MaxCuts", HostValue::row({1, 2, 3})}), "MaxCuts", "a scalar or 2 integers", {}},
      {"zelkor_fit", pairs({"MaxCuts", 1.5}), "MaxCuts", "integers in 0..16", {}},
      {"zelkor_fit", pairs({"MaxCuts", -1}), "MaxCuts", "integers in 0..16", {}},
      {"zelkor_fit", pairs({"MaxCuts", nan}), "MaxCuts", "integers in 0..16", {}},
      {"zelkor_fit", pairs({"MaxCuts", HostValue::flag(true)}), "MaxCuts", "integers in 0..16", {}},
      {"zelkor_fit", pairs({"MaxCuts", HostValue::matrix(2, 2, {1, 1, 1, 1})}), "MaxCuts", "a scalar or 2", {}},
      {"zelkor_cv", pairs({"MaxCuts", 17}), "MaxCuts", "MaxCuts must be a vector of integers in 0..16", {}},
      {"zelkor_cv", pairs({"MaxCuts", HostValue::matrix(2, 3, {1, 1, 1, 1, 1, 1})}), "MaxCuts",
       "or a matrix of 2 columns (one choice per row)", {}},
      // MaxDepth: whole numbers from 0, or Inf; one for zelkor_fit, a list for zelkor_cv.
      {"zelkor_fit", pairs({"MaxDepth", -1}), "MaxDepth",
       "MaxDepth must be a whole number from 0 (the most cuts on any path, over all features), or Inf for no budget",
       {}},
      {"zelkor_fit", pairs({"MaxDepth", 1.5}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", nan}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", -inf}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", 2147483648.0}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", HostValue::row({1, 2})}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", HostValue::flag(true)}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", "3"}), "MaxDepth", "a whole number from 0", {}},
      {"zelkor_fit", pairs({"MaxDepth", HostValue::row({})}), "MaxDepth", "a whole number from 0", {}},
      // 16 cuts on each of 2 features: a budget of 31 binds, beyond the 30 a budget follows.
      {"zelkor_fit", pairs({"MaxCuts", 16, "MaxDepth", 31}), "MaxDepth",
       "MaxDepth 31 binds (it is below the 32 cuts MaxCuts allows on a path), and a budget that binds takes at most "
       "30 cuts on a path",
       {}},
      {"zelkor_cv", pairs({"MaxCuts", 16, "MaxDepth", HostValue::row({2, 31})}), "MaxDepth", "MaxDepth 31 binds", {}},
      {"zelkor_cv", pairs({"MaxDepth", HostValue::row({2, -1})}), "MaxDepth",
       "MaxDepth must be a list of whole numbers from 0", {}},
      {"zelkor_cv", pairs({"MaxDepth", HostValue::matrix(2, 2, {1, 2, 3, 4})}), "MaxDepth", "a list of whole numbers",
       {}},
      {"zelkor_cv", pairs({"MaxDepth", HostValue::row({inf, nan})}), "MaxDepth", "a list of whole numbers", {}},
      // PenaltyWeight and LeafCost.
      {"zelkor_fit", pairs({"PenaltyWeight", -1}), "PenaltyWeight",
       "PenaltyWeight must be a non-negative scalar or 2 values", {}},
      {"zelkor_fit", pairs({"PenaltyWeight", HostValue::row({1, 2, 3})}), "PenaltyWeight",
       "non-negative scalar or 2 values", {}},
      {"zelkor_fit", pairs({"Penalty", 1, "PenaltyWeight", HostValue::row({1, 2})}), "PenaltyWeight",
       "a scalar for Penalty 1", {}},
      {"zelkor_fit", pairs({"PenaltyWeight", inf}), "PenaltyWeight", "no NaN or Inf", {}},
      {"zelkor_cv", pairs({"PenaltyWeight", HostValue::row({0.1, -1})}), "PenaltyWeight",
       "PenaltyWeight must be a vector of non-negative weights, or a matrix of 2 columns", {}},
      {"zelkor_cv", pairs({"PenaltyWeight", HostValue::matrix(2, 3, {1, 1, 1, 1, 1, 1})}), "PenaltyWeight",
       "a matrix of 2 columns", {}},
      {"zelkor_cv", pairs({"Penalty", HostValue::row({1, 2}), "PenaltyWeight", HostValue::matrix(2, 2, {1, 2, 1, 2})}),
       "PenaltyWeight", "Penalty 1 takes scalar weights only", {}},
      {"zelkor_fit", pairs({"LeafCost", HostValue::row({1, 2})}), "LeafCost", "LeafCost must be a non-negative scalar",
       {}},
      {"zelkor_fit", pairs({"LeafCost", -0.5}), "LeafCost", "non-negative scalar", {}},
      {"zelkor_fit", pairs({"LeafCost", inf}), "LeafCost", "no NaN or Inf", {}},
      {"zelkor_cv", pairs({"LeafCost", -1}), "LeafCost", "non-negative scalar", {}},
      // Weights and Bounds.
      {"zelkor_fit", pairs({"Weights", repeated(3, 1)}), "Weights", "Weights must hold 4 values, one per row of X", {}},
      {"zelkor_fit", pairs({"Weights", HostValue::row({1, nan, 1, 1})}), "Weights", "no NaN or Inf", {}},
      {"zelkor_fit", pairs({"Weights", HostValue::row({1, 1, -inf, 1})}), "Weights", "no NaN or Inf", {}},
      {"zelkor_fit", pairs({"Weights", HostValue::matrix(2, 2, {1, 1, 1, 1})}), "Weights", "must hold 4", {}},
      {"zelkor_cv", pairs({"Weights", repeated(19, 1)}), "Weights",
       "Weights must hold 20 non-negative values, one per row of X, not all 0", {}},
      {"zelkor_cv", pairs({"Weights", repeated(20, 0)}), "Weights", "not all 0", {}},
      {"zelkor_fit", pairs({"Bounds", HostValue::matrix(2, 3, {0, 1, 0, 1, 0, 1})}), "Bounds",
       "Bounds must be 2 x 2, lower ends in row 1, upper ends in row 2", {}},
      {"zelkor_fit", pairs({"Bounds", HostValue::matrix(2, 2, {0, 1, 1, 0})}), "Bounds", "lower ends in row 1", {}},
      {"zelkor_fit", pairs({"Bounds", HostValue::matrix(2, 2, {0, 1, 0, nan})}), "Bounds", "no NaN or Inf", {}},
      {"zelkor_fit", pairs({"Bounds", HostValue::row({0, 1, 0, 1})}), "Bounds", "must be 2 x 2", {}},
      {"zelkor_cv", pairs({"Bounds", HostValue::column({0, 1})}), "Bounds", "Bounds must be 2 x 2", {}},
      // Threads and MemoryLimit.
      {"zelkor_fit", pairs({"Threads", 0}), "Threads", "Threads must be a whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"Threads", 2.5}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"Threads", 1025}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"Threads", nan}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"Threads", "4"}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"Threads", HostValue::row({1, 2})}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_cv", pairs({"Threads", 1025}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_predict", pairs({"Threads", 0}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_predict", pairs({"Threads", 1025}), "Threads", "whole number from 1 to 1024", {}},
      {"zelkor_fit", pairs({"MemoryLimit", "0"}), "MemoryLimit",
       "MemoryLimit must be a positive whole number of bytes, or a text such as '512M' or '2G'", {}},
      {"zelkor_fit", pairs({"MemoryLimit", "abc"}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", "1.5G"}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", ""}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", -1}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", 0.5}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", 1e20}), "MemoryLimit", "positive whole number of bytes", {}},
      {"zelkor_fit", pairs({"MemoryLimit", HostValue::row({1, 2})}), "MemoryLimit", "positive whole number", {}},
      {"zelkor_cv", pairs({"MemoryLimit", "abc"}), "MemoryLimit", "positive whole number of bytes", {}},
      // The folds.
      {"zelkor_cv", pairs({"KFold", 1}), "KFold", "KFold must be an integer in 2..20", {}},
      {"zelkor_cv", pairs({"KFold", 21}), "KFold", "KFold must be an integer in 2..20", {}},
      {"zelkor_cv", pairs({"KFold", 2.5}), "KFold", "an integer in 2..20", {}},
      {"zelkor_cv", pairs({"KFold", 11}), "KFold",
       "KFold is 11, but class 0 of y has only 10 examples", {}},
      {"zelkor_cv", pairs({"KFold", 3}), "KFold", "KFold is 3, but class 1 of y", HostValue::column([] {
         std::vector<double> y(20, 0);
         // Class 1 has two examples, at rows 5 and 10, and so cannot give one to each of three
         // folds. The message has to name class 1, not the larger class 0.
         y[4] = y[9] = 1;
         return y;
       }())},
      {"zelkor_cv", pairs({"Seed", -1}), "Seed", "Seed must be an integer in 0..9007199254740992", {}},
      {"zelkor_cv", pairs({"Seed", 0.5}), "Seed", "an integer in 0..9007199254740992", {}},
      {"zelkor_cv", pairs({"Seed", 9007199254740994.0}), "Seed", "an integer in 0..9007199254740992", {}},
      {"zelkor_cv", pairs({"Folds", HostValue::column(folds), "KFold", 2}), "Folds",
       "give either Folds or KFold and Seed, not both", {}},
      {"zelkor_cv", pairs({"Seed", 1, "Folds", HostValue::column(folds)}), "Folds", "not both", {}},
      {"zelkor_cv", pairs({"Folds", repeated(19, 1)}), "Folds",
       "Folds must hold 20 positive integers, one per row of X", {}},
      {"zelkor_cv", pairs({"Folds", HostValue::column(std::vector<double>(20, 0))}), "Folds", "positive integers",
       {}},
      {"zelkor_cv", pairs({"Folds", HostValue::column(std::vector<double>(20, 1.5))}), "Folds", "positive integers",
       {}},
      {"zelkor_cv", pairs({"Folds", HostValue::column(three_folds)}), "Folds",
       "Folds must use every fold 1..F, F at least 2 (here F = 3)", {}},
      {"zelkor_cv", pairs({"Folds", HostValue::column(one_fold)}), "Folds", "F at least 2 (here F = 1)", {}},
      // Rule and Verbose.
      {"zelkor_cv", pairs({"Rule", "max"}), "Rule", "Rule must be 'min' or '1se'", {}},
      {"zelkor_cv", pairs({"Rule", 1}), "Rule", "Rule must be 'min' or '1se'", {}},
      {"zelkor_cv", pairs({"Rule", ""}), "Rule", "Rule must be 'min' or '1se'", {}},
      {"zelkor_cv", pairs({"Verbose", HostValue::row({1, 1})}), "Verbose", "Verbose must be true or false", {}},
      {"zelkor_cv", pairs({"Verbose", nan}), "Verbose", "no NaN or Inf", {}},
      {"zelkor_cv", pairs({"Verbose", "yes"}), "Verbose", "Verbose must be", {}},
  };
  for (const OptionCase& c : kCases) {
    const Refusal refusal = refusal_of_case(c);
    // The function and fragment go into the failure text, because the loop gives no other hint of
    // which row of the table went wrong.
    const std::string where = std::string(c.function) + " expecting \"" + c.fragment + "\"";
    EXPECT_EQ(refusal.identifier, std::string("zelkor:") + c.function + ":" + c.what) << where;
    EXPECT_NE(refusal.message.find(c.fragment), std::string::npos) << where << ", got: " << refusal.message;
    // rfind with a start of 0 can match at the beginning alone, so this tests that the message
    // starts with the function's name, not merely that it contains it.
    EXPECT_EQ(refusal.message.rfind(std::string(c.function) + ": ", 0), 0u) << refusal.message;
  }
}

// The three models cover the three sources of a setting: an option given under odd capitals and
// more than once, a value derived from another option, and the default.
TEST(ToolboxOptions, NamesInAnyCaseTheLastOfARepeatedNameWinningElseTheDefaults) {
  const HostValue model =
      fit(fit_x(), fit_y(), pairs({"maxcuts", 1, "MAXCUTS", 2, "penalty", 1, "penaltyWEIGHT", 0.1, "threads", 1}));
  // The later MAXCUTS of 2 replaces the earlier 1, and the scalar is then spread over both
  // features.
  EXPECT_EQ(field(model, "MaxCuts").numbers, (std::vector<double>{2, 2}));
  EXPECT_EQ(field(model, "Penalty").numbers, (std::vector<double>{1}));
  // The model stores one penalty weight per class even when a scalar was given, so 0.1 becomes
  // {0.1, 0.1}.
  EXPECT_EQ(field(model, "PenaltyWeight").numbers, (std::vector<double>{0.1, 0.1}));
  // Penalty 1 makes the penalty weight each leaf's cost unless LeafCost says otherwise.
  EXPECT_EQ(field(model, "LeafCost").numbers, (std::vector<double>{0.1}));
  const HostValue own_cost = fit(fit_x(), fit_y(), pairs({"Penalty", 1, "PenaltyWeight", 0.1, "LeafCost", 0.25}));
  // An explicit LeafCost takes the place of the one derived from PenaltyWeight: 0.25 is kept, not
  // 0.1.
  EXPECT_EQ(field(own_cost, "LeafCost").numbers, (std::vector<double>{0.25}));
  // The defaults: Mode 1, Penalty 2 with 0.45 per class, MaxCuts 8 for two features.
  const HostValue defaults = fit(fit_x(), fit_y(), {});
  EXPECT_EQ(field(defaults, "Mode").numbers, (std::vector<double>{1}));
  EXPECT_EQ(field(defaults, "Penalty").numbers, (std::vector<double>{2}));
  EXPECT_EQ(field(defaults, "PenaltyWeight").numbers, (std::vector<double>{0.45, 0.45}));
  EXPECT_EQ(field(defaults, "LeafCost").numbers, (std::vector<double>{0}));
  // Eight cuts apply when neither MaxCuts nor MaxDepth is given. With MaxDepth alone the same
  // number of features gets 4 cuts each, as MaxDepthBoundsEveryPathAndIsKeptInTheModel checks.
  EXPECT_EQ(field(defaults, "MaxCuts").numbers, (std::vector<double>{8, 8}));
  // Column by column, so each feature gives its lower end and then its upper: 0.1 to 0.9 for the
  // first and 0.2 to 0.9 for the second, the least and greatest values in fit_x.
  EXPECT_EQ(field(defaults, "Bounds").numbers, (std::vector<double>{0.1, 0.9, 0.2, 0.9}));
}

TEST(ToolboxOptions, MemoryLimitTakesEveryWholeNumberOfBytesASizeHolds) {
  // Limits far above the machine's memory are limits all the same.
  for (const double bytes : {1e9, 1e17, 1e18, 1.5e19}) {
    // 1.5e19 is above the largest signed 64-bit integer, about 9.2e18, and below 2^64, about
    // 1.8e19, so it passes only if the limit is handled as unsigned. The refusal table has 1e20,
    // which is beyond both.
    const Refusal refusal = refusal_of([&] { fit(fit_x(), fit_y(), pairs({"MemoryLimit", bytes, "MaxCuts", 1})); });
    EXPECT_EQ(refusal.identifier, "") << bytes << ": " << refusal.message;
  }
  for (const char* text : {"512M", "512m", "2G", "4096k", "1000000"}) {
    const Refusal refusal = refusal_of([&] { fit(fit_x(), fit_y(), pairs({"MemoryLimit", text, "MaxCuts", 1})); });
    // An empty identifier means that the fit came to its end, so the suffix was read in either
    // case and the text without one was taken as plain bytes.
    EXPECT_EQ(refusal.identifier, "") << text << ": " << refusal.message;
  }
  // Too small for the learning: the out-of-memory failure of the call.
  const Refusal small = refusal_of([&] { fit(fit_x(), fit_y(), pairs({"MemoryLimit", 1, "MaxCuts", 4})); });
  // A limit of one byte is a valid option value, so the failure comes from the learning and
  // carries outOfMemory as its last part, not MemoryLimit.
  EXPECT_EQ(small.identifier, "zelkor:zelkor_fit:outOfMemory") << small.message;
  EXPECT_EQ(small.message.rfind("zelkor_fit: ", 0), 0u) << small.message;
  // In the toolbox's words: its option names, the limit's real source.
  EXPECT_NE(small.message.find("lower MaxCuts"), std::string::npos) << small.message;
  // The engine's own spelling of the option must not reach a toolbox user, who could not type it.
  EXPECT_EQ(small.message.find("max_cuts"), std::string::npos) << small.message;
  EXPECT_NE(small.message.find("set by MemoryLimit"), std::string::npos) << small.message;
  // And what would fit: the cuts a default fit takes.
  EXPECT_NE(small.message.find("; without MaxCuts and MaxDepth, zelkor_fit takes MaxCuts [8 8] on these data"), std::string::npos)
      << small.message;
}

// ---- Faults of the former .m functions.

TEST(ToolboxFaultsClosed, WeightsWhoseSumOverflowsAreRefused) {
  // Each weight is finite; the sum of their magnitudes is not (nor, in the
  // first case, their sum).
  for (const HostValue& weights : {repeated(4, 1e308), HostValue::row({1e308, -1e308, 1e308, 1})}) {
    // Four weights of 1e308 add up to 4e308, past the largest double of about 1.8e308. In the
    // second case the plain sum is about 1e308 and finite, but the magnitudes add up to 3e308, so
    // a check of the sum alone would let it through.
    const Refusal in_fit = refusal_of([&] { fit(fit_x(), fit_y(), pairs({"Weights", weights})); });
    EXPECT_EQ(in_fit.identifier, "zelkor:zelkor_fit:Weights") << in_fit.message;
    EXPECT_NE(in_fit.message.find("Weights must have a finite sum"), std::string::npos) << in_fit.message;
  }
  // The same rule holds in zelkor_cv, under its own function name, for weights that pass its test
  // of being non-negative and not all 0.
  const Refusal in_cv = refusal_of([&] { cv(cv_x(), cv_y(), pairs({"Weights", repeated(20, 1e308)})); });
  EXPECT_EQ(in_cv.identifier, "zelkor:zelkor_cv:Weights") << in_cv.message;
  EXPECT_NE(in_cv.message.find("Weights must have a finite sum"), std::string::npos) << in_cv.message;
}

TEST(ToolboxFaultsClosed, NegativeWeightsAreLearnedFromButRefusedWhereErrorsAreMeasured) {
  // zelkor_fit learns with any finite weights; the model keeps them and
  // classifies; a point of negative weight counts against its class.
  const HostValue model = fit(fit_x(), fit_y(), pairs({"Weights", HostValue::row({1, 1, -1, 1}), "MaxCuts", 1}));
  const std::vector<double>& weights = field(model, "ClassWeights").numbers;
  // ClassWeights has one row per node and one column per class, stored by column, so the node
  // count is the distance from a node's weight of class 0 to its weight of class 1.
  const std::size_t nodes = field(model, "CutFeature").numbers.size();
  // Entry 0 is the root's weight of class 0, from rows 1, 2 and 4: 1 + 1 + 1 = 3. The root's
  // weight of class 1 is the -1 of row 3, kept with its sign.
  EXPECT_EQ(weights[0], 3);
  EXPECT_EQ(weights[nodes], -1);
  const Prediction p = toolbox_predict(model, fit_x(), {}, context_of("zelkor_predict"));
  // With -1 against it, class 1 wins in no leaf, so even the third point, whose own label is 1, is
  // predicted as 0.
  EXPECT_EQ(p.label.numbers, (std::vector<double>{0, 0, 0, 0}));
  // zelkor_cv measures held-out errors with them: they must be non-negative.
  std::vector<double> w(20, 1);
  // One negative weight among twenty is enough for a refusal, although the sum, 18.5, is still
  // positive.
  w[7] = -0.5;
  const Refusal in_cv = refusal_of([&] { cv(cv_x(), cv_y(), pairs({"Weights", HostValue::row(w)})); });
  EXPECT_EQ(in_cv.identifier, "zelkor:zelkor_cv:Weights");
  EXPECT_NE(in_cv.message.find("non-negative"), std::string::npos) << in_cv.message;
}

// Checks the map into the unit cube and back where the plain formula (value - lower) / (upper -
// lower) would divide by infinity.
TEST(ToolboxFaultsClosed, DataNearTheLargestDoubleKeepsItsOrderInTheUnitCube) {
  DataMatrix x;
  x.n = 5;
  x.d = 2;
  // Column by column: the first five values are feature 0, spread over the range, and the last
  // five are feature 1, with three values crowded around 0 between the two extremes.
  x.values = {-1.7e308, -1e308, 0, 1e308, 1.7e308, -kRealMax, -1, 0, 1, kRealMax};
  const std::vector<double> bounds = {-1.7e308, 1.7e308, -kRealMax, kRealMax};
  // The result is laid out point after point, unlike the input, so feature j of point i is u[i * 2
  // + j].
  const std::vector<double> u = unit_cube_points(x, bounds);
  ASSERT_EQ(u.size(), 10u);
  for (std::size_t j = 0; j < 2; ++j) {
    // The first and last points lie on the bounds, and must land on the faces exactly rather than
    // within a rounding error of them.
    EXPECT_EQ(u[j], 0.0) << "feature " << j;
    EXPECT_EQ(u[4 * 2 + j], 1.0) << "feature " << j;
    for (std::size_t i = 0; i + 1 < 5; ++i) {
      const double a = u[i * 2 + j];
      const double b = u[(i + 1) * 2 + j];
      EXPECT_LE(a, b) << "point " << i << ", feature " << j;
      // Strict order is asked of feature 0 alone. In feature 1 the values -1, 0 and 1 are so close
      // together against a width of about 3.6e308 that they may round to the same double, 0.5.
      if (j == 0) {
        EXPECT_LT(a, b) << "point " << i;
      }
    }
    // Both features have bounds symmetric about 0, so point 2, which is 0 in both, belongs exactly
    // at the middle.
    EXPECT_EQ(u[2 * 2 + j], 0.5) << "feature " << j;
  }
  // Beyond such bounds, the nearest face.
  DataMatrix outside;
  outside.n = 2;
  outside.d = 1;
  outside.values = {-kRealMax, kRealMax};
  // Both values lie outside the bounds and are moved to the nearer face, which gives exactly 0 and
  // 1 and not numbers beyond the cube.
  EXPECT_EQ(unit_cube_points(outside, {-1e308, 1e308}), (std::vector<double>{0.0, 1.0}));
  // Back in the units of X, the faces exactly and the middle at 0.
  EXPECT_EQ(user_units(0.0, -kRealMax, kRealMax), -kRealMax);
  // Both ends must come back exactly. Computing lower + u * (upper - lower) would give infinity
  // here, because the width overflows before it is multiplied.
  EXPECT_EQ(user_units(1.0, -kRealMax, kRealMax), kRealMax);
  EXPECT_EQ(user_units(0.5, -kRealMax, kRealMax), 0.0);
}

// Runs the scaling through a whole fit and prediction, once with bounds taken from the data,
// +-1.7e308, and once with the widest finite bounds. Both are symmetric, so the first possible cut
// is at 0 in either case.
TEST(ToolboxFaultsClosed, AFitOnDataNearTheLargestDoubleSeparatesTheClasses) {
  const HostValue x = HostValue::column({-1.7e308, -1e308, 0.5e308, 1e308, 1.7e308});
  const HostValue y = HostValue::column({0, 0, 1, 1, 1});
  for (const bool given_bounds : {false, true}) {
    std::vector<HostValue> options = pairs({"MaxCuts", 3, "Threads", 1});
    if (given_bounds) {
      // The name and its value are appended as two entries, the form pairs() produces. With one
      // feature the bounds are a 2 x 1 column.
      options.push_back(HostValue::text_value("Bounds"));
      options.push_back(HostValue::column({-kRealMax, kRealMax}));
    }
    const HostValue model = fit(x, y, options);
    EXPECT_EQ(field(model, "NumLeaves").numbers, (std::vector<double>{2})) << given_bounds;
    const Prediction p = toolbox_predict(model, x, {}, context_of("zelkor_predict"));
    // The labels are the numbers 0 and 1, so the predictions can be compared with y directly: the
    // two negative points are class 0 and the three positive ones class 1.
    EXPECT_EQ(p.label.numbers, y.numbers) << given_bounds;
    // The cut at the middle of the bounds, at 0 in the units of X.
    const HostValue& lower = field(model, "CellLower");
    // Two leaves and the root make three nodes, and with a single feature CellLower holds one
    // number per node. The size is asserted first so that index 2 exists.
    ASSERT_EQ(lower.numbers.size(), 3u);
    // The last node is the upper child, so its lower end is where the cut lies.
    EXPECT_EQ(lower.numbers[2], 0.0);
  }
}

TEST(ToolboxFaultsClosed, ARuleOfSeveralRowsIsRefused) {
  // Each row would be a valid rule by itself. The value as a whole is refused, so neither the
  // first row nor the two run together may be taken as the rule.
  const Refusal refusal = refusal_of(
      [&] { cv(cv_x(), cv_y(), pairs({"Rule", HostValue::text_rows({"min", "1se"}, 3), "MaxCuts", 1})); });
  EXPECT_EQ(refusal.identifier, "zelkor:zelkor_cv:Rule");
  EXPECT_NE(refusal.message.find("Rule must be 'min' or '1se'"), std::string::npos) << refusal.message;
}

// ---- Labels.

TEST(ToolboxLabels, EachKindOfLabelSortedIntoClasses) {
  const double inf = std::numeric_limits<double>::infinity();
  {
    // The distinct values become the class names in increasing order, infinities included, and
    // each row gets the index of its value, counted from 0. The label 3 stands fourth among -Inf,
    // -1, 2, 3, Inf, so its rows get 3.
    const EncodedLabels e = encode_labels(HostValue::column({3, -inf, 2, 3, inf, -1, 2}), 7, nullptr, "zelkor_fit");
    EXPECT_EQ(e.names.kind, ClassNames::Kind::numbers);
    EXPECT_EQ(e.names.numbers, (std::vector<double>{-inf, -1, 2, 3, inf}));
    EXPECT_EQ(e.classes, (std::vector<int32_t>{3, 0, 2, 3, 4, 1, 2}));
  }
  {
    HostValue flags = HostValue::row({1, 0, 1});
    flags.class_name = "logical";
    const EncodedLabels e = encode_labels(flags, 3, nullptr, "zelkor_fit");
    // Logical labels are encoded as numbers, so false and true become the class names 0 and 1 in
    // that order.
    EXPECT_EQ(e.names.kind, ClassNames::Kind::numbers);
    EXPECT_EQ(e.names.numbers, (std::vector<double>{0, 1}));
    EXPECT_EQ(e.classes, (std::vector<int32_t>{1, 0, 1}));
  }
  {
    const EncodedLabels e =
        encode_labels(HostValue::text_cells(1, 4, {"yes", "no", "", "no"}), 4, nullptr, "zelkor_fit");
    EXPECT_EQ(e.names.kind, ClassNames::Kind::text_list);
    // '' is a missing label: its row is no class's.
    EXPECT_EQ(e.names.texts, (std::vector<std::string>{"no", "yes"}));
    EXPECT_EQ(e.classes, (std::vector<int32_t>{1, 0, -1, 0}));
  }
  {
    // Rows of a char matrix, trailing blanks and all: "a b" and "a  " differ.
    const EncodedLabels e = encode_labels(HostValue::text_rows({"b  ", "a b", "a  ", "b  "}, 3), 4, nullptr, "zelkor_fit");
    EXPECT_EQ(e.names.kind, ClassNames::Kind::text_rows);
    // The width is kept beside the names so that class_labels() can build rows of the same length
    // again, even for a missing label.
    EXPECT_EQ(e.names.width, 3u);
    // A blank sorts before a letter, which puts "a  " ahead of "a b". Trimming the rows would
    // change the names that a user gets back.
    EXPECT_EQ(e.names.texts, (std::vector<std::string>{"a  ", "a b", "b  "}));
    EXPECT_EQ(e.classes, (std::vector<int32_t>{2, 1, 0, 2}));
  }
}

// The reverse of encode_labels: each class index picks a name, and -1 becomes the missing label of
// the names' type.
TEST(ToolboxLabels, ClassesBackToLabelsTheMissingClassInTheNamesType) {
  ClassNames numbers;
  numbers.numbers = {-2, 7};
  const HostValue n = class_labels(numbers, {1, -1, 0});
  EXPECT_EQ(n.type, HostValue::Type::number);
  EXPECT_EQ(n.size, (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(n.numbers[0], 7);
  // Numeric names have NaN for a missing label; the two kinds below use an empty string and a row
  // of blanks.
  EXPECT_TRUE(std::isnan(n.numbers[1]));
  EXPECT_EQ(n.numbers[2], -2);

  ClassNames list;
  list.kind = ClassNames::Kind::text_list;
  list.texts = {"no", "yes"};
  const HostValue l = class_labels(list, {-1, 1});
  EXPECT_EQ(l.type, HostValue::Type::text_list);
  EXPECT_EQ(l.size, (std::vector<std::size_t>{2, 1}));
  // The list has no name for index -1, so the empty string stands for it. encode_labels reads ''
  // as missing, so the two functions agree.
  EXPECT_EQ(l.texts, (std::vector<std::string>{"", "yes"}));

  ClassNames rows;
  rows.kind = ClassNames::Kind::text_rows;
  rows.width = 3;
  rows.texts = {"ab ", "abc"};
  const HostValue r = class_labels(rows, {1, -1, 0});
  EXPECT_EQ(r.type, HostValue::Type::text);
  // Three labels, each as wide as the names. The missing one is filled with three blanks, because
  // the rows of a char matrix must have one length.
  EXPECT_EQ(r.size, (std::vector<std::size_t>{3, 3}));
  EXPECT_EQ(r.texts, (std::vector<std::string>{"abc", "   ", "ab "}));

  // No point to classify: an empty column of the names' type.
  EXPECT_EQ(class_labels(rows, {}).size, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(class_labels(list, {}).size, (std::vector<std::size_t>{0, 1}));
}

TEST(ToolboxLabels, LabelsThatCannotBeClassesAreRefused) {
  // A cell array of the right size, 4 x 1, whose contents are not strings. Its type is other, so
  // the count is correct and the contents are what gets it refused.
  HostValue cell_of_numbers;
  cell_of_numbers.type = HostValue::Type::other;
  cell_of_numbers.class_name = "cell";
  cell_of_numbers.size = {4, 1};
  HostValue complex = HostValue::column({0, 1, 0, 1});
  // The real parts would be fine as labels; the flag by itself has to lead to the refusal.
  complex.complex = true;
  const struct {
    HostValue y;
    const char* fragment;
  } kCases[] = {
      {HostValue::column({0, 1, 0}), "y must hold 4 labels, one per row of X, not 3"},
      {HostValue::column({std::nan(""), std::nan(""), std::nan(""), std::nan("")}), "y has no label"},
      {HostValue::text_cells(3, 1, {"a", "b", "a"}), "y as a cell array must hold 4 strings"},
      {cell_of_numbers, "y as a cell array must hold 4 strings"},
      {HostValue::text_rows({"a", "b", "a"}, 1), "y as a char matrix must have one row per row of X (4), not 3"},
      {HostValue::text_value("abab"), "y as a char matrix must have one row per row of X (4), not 1"},
      {HostValue::record_of({{"a", HostValue::scalar(1)}}),
       "y must be a real numeric or logical vector, a char matrix or a cell array of strings"},
      {complex, "y must be a real numeric"},
  };
  // Both functions get the four rows of fit_x, so that one table serves for both. The messages
  // differ in the function's name alone, which is joined to the fragment below.
  for (const auto& c : kCases) {
    for (const char* function : {"zelkor_fit", "zelkor_cv"}) {
      const Refusal refusal = refusal_of([&] {
        if (std::string(function) == "zelkor_fit") {
          toolbox_fit(fit_x(), c.y, {}, context_of(function));
        } else {
          toolbox_cv(fit_x(), c.y, {}, context_of(function));
        }
      });
      EXPECT_EQ(refusal.identifier, std::string("zelkor:") + function + ":y") << c.fragment;
      EXPECT_NE(refusal.message.find(std::string(function) + ": " + c.fragment), std::string::npos)
          << refusal.message;
    }
  }
}

// ---- The default grid.

DataMatrix data_of(std::size_t n, std::vector<std::vector<double>> columns) {
  DataMatrix x;
  x.n = n;
  x.d = columns.size();
  // Columns are stored one after another, the layout DataMatrix has in these tests. Nothing checks
  // their lengths, so each column must hold n values.
  for (const auto& column : columns) x.values.insert(x.values.end(), column.begin(), column.end());
  return x;
}

using Cuts = std::vector<std::vector<uint16_t>>;

// The features are ranked by how well they separate the classes. For each number q of leading
// features, the choice gives them as many cuts as the budget of cells allows, 8 at most here.
TEST(ToolboxDefaultGrid, CutsGoToTheFeaturesThatSeparateTheClasses) {
  const std::vector<int32_t> classes = {0, 0, 1, 1};
  // Between-class over within-class variance: none for these two ...
  const std::vector<double> flat_a = {1, 2, 1, 2};
  // Each class has the same mean in both features: 1.5 in flat_a and 5.5 in flat_b, so the
  // variance between the classes is 0.
  const std::vector<double> flat_b = {5, 6, 6, 5};
  // ... perfect separation for this one, and a ratio of 1 for the last.
  const std::vector<double> sharp = {0, 0, 1, 1};
  // The class means are 0.5 and 1.5 around 1. The squares between the classes sum to 4 * 0.25 = 1,
  // and those within them to 1 as well, which gives the ratio of 1.
  const std::vector<double> loose = {0, 1, 1, 2};
  const struct {
    const char* what;
    DataMatrix x;
    Cuts expected;
  } kCases[] = {
      // One feature: one choice, and a second of half the cuts.
      {"d = 1", data_of(4, {sharp}), {{8}, {4}}},
      {"d = 2", data_of(4, {flat_a, sharp}), {{8, 8}, {4, 4}}},
      // q = 2 of 3 features, then all 3 with (8 + 1)^3 <= 1024; of the two
      // without separation, the first in feature order.
      {"a tie", data_of(4, {flat_a, sharp, flat_b}), {{8, 8, 0}, {8, 8, 8}}},
      // q = 2, then q = 4 with (4 + 1)^4 <= 1024 < 6^4: ranked, not in order.
      {"d = 4", data_of(4, {flat_a, loose, flat_b, sharp}), {{0, 8, 0, 8}, {4, 4, 4, 4}}},
      // Five features: q = 2, 4 and then 5 with 4^5 <= 1024 < 5^5.
      {"d = 5", data_of(4, {flat_a, loose, flat_b, sharp, flat_b}),
       {{0, 8, 0, 8, 0}, {4, 4, 4, 4, 0}, {3, 3, 3, 3, 3}}},
  };
  for (const auto& c : kCases) {
    // For d = 4 the ranking is sharp (feature 4), loose (feature 2), then the two flat ones. Two
    // features take 8 cuts each at their own places, {0, 8, 0, 8}; all four together take 4, since
    // 5^4 = 625 fits in 1024 and 6^4 = 1296 does not.
    EXPECT_EQ(default_cut_choices(c.x, classes, 2), c.expected) << c.what;
  }
}

TEST(ToolboxDefaultGrid, TheBudgetOfCellsShrinksWithTheData) {
  // P = min(1024, max(64, floor(1e7 / n))): 500 for n = 20000, 64 from
  // n = 156250 on.
  const auto columns = [](std::size_t n, std::size_t d) {
    std::vector<std::vector<double>> c(d, std::vector<double>(n));
    for (auto& column : c) {
      // The columns are all alike, so the features tie in the ranking and the choice of two goes
      // to the first two in order. That is why the expected vectors below start with the cuts.
      for (std::size_t i = 0; i < n; ++i) column[i] = static_cast<double>(i % 7);
    }
    return c;
  };
  const auto classes = [](std::size_t n) {
    std::vector<int32_t> c(n);
    // The two classes alternate, so both are present and nearly equal in size whatever n is.
    for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<int32_t>(i % 2);
    return c;
  };
  // 500: (8 + 1)^2 fits, and 4^4 <= 500 < 5^4.
  EXPECT_EQ(default_cut_choices(data_of(20000, columns(20000, 4)), classes(20000), 2),
            (Cuts{{8, 8, 0, 0}, {3, 3, 3, 3}}));
  // 64: 8^2 <= 64 < 9^2, and half of 7 rounded up.
  EXPECT_EQ(default_cut_choices(data_of(200000, columns(200000, 2)), classes(200000), 2), (Cuts{{7, 7}, {4, 4}}));
}

// The ranking's sums stay finite for features near the largest double: a
// feature that separates nothing gets no cuts at any scale.
TEST(ToolboxDefaultGrid, TheRankingHoldsForFeaturesNearTheLargestDouble) {
  // The flat feature is scaled while the other two stay as they are, so the expected choices are
  // the same for each scale.
  const std::vector<int32_t> classes = {0, 0, 0, 1, 1, 1};
  const std::vector<double> sharp = {0, 0, 0, 1, 1, 1};
  // The class means are 1 and 2 with some spread within each class, so this feature ranks below
  // sharp but clearly above one that separates nothing.
  const std::vector<double> loose = {0, 1, 2, 1, 2, 3};
  for (const double scale : {1.0, 1e200, 1.7e308}) {
    std::vector<double> flat = {1, 1, -1, 1, 1, -1};
    // At 1.7e308 the sum of two of these values already overflows, and so would their squares at
    // 1e200. Both classes have the same mean at each scale, so the true ranking does not change.
    for (double& v : flat) v *= scale;
    EXPECT_EQ(default_cut_choices(data_of(6, {flat, sharp, loose}), classes, 2), (Cuts{{0, 8, 8}, {8, 8, 8}}))
        << scale;
  }
}

// 20 weights from lo to hi, even in log, to 3 significant digits, sorted
// and distinct: worked out here by powers rather than by spacing the logs.
std::vector<double> log_spaced_weights(double lo, double hi) {
  std::vector<double> w;
  for (int k = 0; k < 20; ++k) {
    // The exponent runs from 0 to 1 in 19 steps, so k = 0 gives lo, k = 19 gives hi, and
    // neighbours before rounding have the same ratio.
    const double v = lo * std::pow(hi / lo, k / 19.0);
    // The unit of the third significant digit. For v = 1/60 the logarithm is about -1.78, its
    // floor -2 and the unit 1e-4, so v / scale is about 166.7 and the weight becomes 0.0167.
    const double scale = std::pow(10.0, std::floor(std::log10(v)) - 2);
    w.push_back(std::round(v / scale) * scale);
  }
  std::sort(w.begin(), w.end());
  // Two weights that round to the same three digits may still differ in their last bits, so they
  // are merged by a relative tolerance rather than by equality. unique looks at neighbours alone,
  // hence the sort before it.
  w.erase(std::unique(w.begin(), w.end(), [](double a, double b) { return std::abs(a - b) <= 1e-9 * b; }), w.end());
  return w;
}

TEST(ToolboxDefaultGrid, PenaltyWeightsSpanANearFullTreeToASingleLeaf) {
  // 40 examples, 28 of class 0; 4 folds train on N = 30, of which m = 9
  // lie outside the heaviest class.
  std::vector<int32_t> classes(40, 0);
  // Sets rows 1, 4, ..., 34, twelve in all, to class 1. Three of four folds train on 30 of the 40
  // rows, of which 30 * 12 / 40 = 9 are expected outside class 0.
  for (int i = 0; i < 12; ++i) classes[3 * i + 1] = 1;
  const std::vector<double> ones(40, 1.0);
  // Class 0 weighs 2 each, class 1 0.5 each: masses 56 and 6, so m =
  // round(30 * 6 / 62) = 3 and the training total is 62 * 30 / 40 = 46.5.
  std::vector<double> weighted(40);
  // The weights favour class 0, which lowers the expected count outside it from 9 to 3. This shows
  // that m follows the weights and not the numbers of rows.
  for (int i = 0; i < 40; ++i) weighted[i] = classes[i] == 0 ? 2.0 : 0.5;
  const double root_half_pi = std::sqrt(std::acos(-1.0) / 2);
  // The upper end for kind 2 with N = 30 and m = 9: 9 / (3 + 4.583 - 5.477) is about 4.27. Kinds 3
  // and 4 multiply both ends by sqrt(pi / 2), about 1.253, which gives 5.36.
  const double kind2_hi = 9 / (std::sqrt(9.0) + std::sqrt(21.0) - std::sqrt(30.0));
  // lo and hi are the exact ends and feed the independent calculation. first and last are the
  // rounded ends written by hand, so a mistake shared by the rounding here and in the toolbox
  // would still show.
  const struct {
    const char* what;
    int32_t kind;
    std::vector<int32_t> classes;
    std::vector<double> weights;
    bool weighted;
    int32_t folds;
    double lo, hi;        // the range
    double first, last;   // its ends to 3 digits
  } kCases[] = {
      {"kind 1", 1, classes, ones, false, 4, 1.0 / 60, 9.0 / 30, 0.0167, 0.3},
      {"kind 2", 2, classes, ones, false, 4, 1 / std::sqrt(30.0), kind2_hi, 0.183, 4.27},
      {"kind 3", 3, classes, ones, false, 4, root_half_pi / std::sqrt(30.0), root_half_pi * kind2_hi, 0.229, 5.36},
      {"kind 4", 4, classes, ones, false, 4, root_half_pi / std::sqrt(30.0), root_half_pi * kind2_hi, 0.229, 5.36},
      {"kind 1, weighted", 1, classes, weighted, true, 4, 46.5 / 60, 46.5 * 3 / 30, 0.775, 4.65},
      // Ones as 'Weights' are weights of total 30 for a fold.
      {"kind 1, weights of 1", 1, classes, ones, true, 4, 30.0 / 60, 30.0 * 9 / 30, 0.5, 9},
      // 4 examples, 2 folds: N = 2, m = round(0.5) = 1; the range is 2-fold.
      {"kind 1, tiny", 1, {0, 0, 0, 1}, {1, 1, 1, 1}, false, 2, 0.25, 0.5, 0.25, 0.5},
      // N = 1 leaves m = 0: the range is lo to 2 lo.
      {"kind 2, one to train on", 2, {0, 1}, {1, 1}, false, 2, 1, 2, 1, 2},
  };
  for (const auto& c : kCases) {
    const std::vector<double> w =
        default_penalty_weights(c.kind, c.classes, 2, c.weights, c.weighted, c.folds, "zelkor_cv");
    const std::vector<double> expected = log_spaced_weights(c.lo, c.hi);
    // Asserted rather than expected, because the loop below indexes expected with positions of w.
    ASSERT_EQ(w.size(), expected.size()) << c.what;
    for (std::size_t k = 0; k < w.size(); ++k) {
      // The two calculations take different routes, so they may differ by a few rounding errors;
      // the tolerance is relative because the weights range over more than one power of ten.
      EXPECT_NEAR(w[k], expected[k], 1e-12 * expected[k]) << c.what << " " << k;
    }
    // Exact equality: the weight must be the very double that the three-digit literal denotes, so
    // that a user who types 0.0167 asks for the same setting.
    EXPECT_EQ(w.front(), c.first) << c.what;
    EXPECT_EQ(w.back(), c.last) << c.what;
    for (std::size_t k = 1; k < w.size(); ++k) EXPECT_LT(w[k - 1], w[k]) << c.what;
  }
}

TEST(ToolboxDefaultGrid, LinearSpacingHitsBothEndsAndIsSymmetric) {
  EXPECT_TRUE(linear_spacing(0, 1, 0).empty());
  // A single point is the upper end, not the lower one or the middle.
  EXPECT_EQ(linear_spacing(0, 1, 1), (std::vector<double>{1}));
  EXPECT_EQ(linear_spacing(3, 3, 4), (std::vector<double>{3, 3, 3, 3}));
  EXPECT_EQ(linear_spacing(-1, 1, 5), (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
  for (const std::size_t n : {2u, 7u, 20u}) {
    // The first pair has simple decimals; the second, about -4.4 and 4.4, has logarithms whose
    // sums and multiples are rounded at nearly each step.
    for (const auto& ends : {std::pair<double, double>{-0.3, 0.3}, {std::log(0.0123), -std::log(0.0123)}}) {
      const std::vector<double> v = linear_spacing(ends.first, ends.second, n);
      ASSERT_EQ(v.size(), n);
      EXPECT_EQ(v.front(), ends.first);
      EXPECT_EQ(v.back(), ends.second);
      // Each value must be the exact negative of its mirror image. For n = 7 the middle one, at
      // index 3, is its own mirror and so must be 0.
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(v[i], -v[n - 1 - i]) << n << " " << i;
      for (std::size_t i = 1; i < n; ++i) EXPECT_LT(v[i - 1], v[i]);
    }
  }
  // Ends not symmetric about 0: each end exact, every step near the same.
  const std::vector<double> v = linear_spacing(std::log(0.0167), std::log(0.3), 20);
  EXPECT_EQ(v.front(), std::log(0.0167));
  EXPECT_EQ(v.back(), std::log(0.3));
  // Twenty points leave 19 gaps, each about 2.888 / 19 = 0.152. The interior may carry rounding
  // errors, hence the small tolerance on the steps and none on the ends.
  const double step = (std::log(0.3) - std::log(0.0167)) / 19;
  for (std::size_t i = 1; i < 20; ++i) EXPECT_NEAR(v[i] - v[i - 1], step, 1e-14);
}

// ---- End to end.

TEST(ToolboxFit, TheExampleOfItsHelp) {
  const HostValue x = HostValue::column({0.1, 0.3, 0.6, 0.9});
  const HostValue y = HostValue::text_cells(4, 1, {"no", "no", "yes", "no"});
  std::vector<HostValue> models;
  for (const double threads : {1.0, 4.0}) {
    // The calls differ in Threads alone, and the model keeps no field for it, so the two models
    // can be compared as whole values.
    models.push_back(fit(
        x, y, pairs({"MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1, "Bounds", HostValue::column({0, 1}), "Threads",
                     threads})));
  }
  const HostValue& model = models[0];
  EXPECT_TRUE(same_value(models[0], models[1]));
  const std::vector<std::string> order = {"ClassNames", "PredictorNames", "NumFeatures", "Bounds",       "MaxCuts",      "MaxDepth",     "Mode",
                                          "Penalty",    "PenaltyWeight", "LeafCost", "RowsDropped", "ResubstitutionLoss",   "NumLeaves",    "Depth",
                                          "CutFeature", "Children",    "CellLower",    "CellUpper",    "Label",
                                          "ClassCounts", "ClassWeights", "Cost"};
  // Compared as a list, so the order of the fields counts as well as their names: a new field has
  // to be entered here at its place.
  EXPECT_EQ(model.field_names, order);
  EXPECT_EQ(field(model, "ClassNames").texts, (std::vector<std::string>{"no", "yes"}));
  EXPECT_EQ(field(model, "ClassNames").size, (std::vector<std::size_t>{2, 1}));
  // The cut at 0.5 sets 0.1 and 0.3 apart from 0.6 and 0.9, and a second cut at 0.75 parts those
  // two. That makes three leaves without an error, the lowest of them two cuts down.
  EXPECT_EQ(field(model, "NumLeaves").numbers, (std::vector<double>{3}));
  EXPECT_EQ(field(model, "Depth").numbers, (std::vector<double>{2}));
  EXPECT_EQ(field(model, "Bounds").numbers, (std::vector<double>{0, 1}));
  EXPECT_EQ(field(model, "MaxCuts").numbers, (std::vector<double>{2}));
  // No budget was given, and the model says so with infinity rather than with the number of cuts
  // that MaxCuts allows.
  EXPECT_EQ(field(model, "MaxDepth").numbers, (std::vector<double>{HUGE_VAL}));
  EXPECT_EQ(field(model, "PenaltyWeight").numbers, (std::vector<double>{0.1, 0.1}));
  EXPECT_EQ(field(model, "LeafCost").numbers, (std::vector<double>{0.1}));
  const std::vector<double>& cut = field(model, "CutFeature").numbers;
  const std::vector<double>& lower = field(model, "CellLower").numbers;
  const std::vector<double>& upper = field(model, "CellUpper").numbers;
  const std::vector<double>& label = field(model, "Label").numbers;
  std::vector<double> leaf_lower, leaf_upper, leaf_label;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    // A CutFeature of 0 marks a leaf, as features are numbered from 1. Leaves are collected in
    // node order, and the expected cells run from left to right, so a change in the order of the
    // nodes would fail here too.
    if (cut[i] != 0) continue;
    leaf_lower.push_back(lower[i]);
    leaf_upper.push_back(upper[i]);
    leaf_label.push_back(label[i]);
  }
  EXPECT_EQ(leaf_lower, (std::vector<double>{0, 0.5, 0.75}));
  EXPECT_EQ(leaf_upper, (std::vector<double>{0.5, 0.75, 1}));
  EXPECT_EQ(leaf_label, (std::vector<double>{0, 1, 0}));

  // 0.55 falls in the cell from 0.5 to 0.75, labelled "yes", and 0.8 in the one from 0.75 to 1,
  // labelled "no". The answers come back as texts because the labels were texts.
  const Prediction p = toolbox_predict(model, HostValue::column({0.55, 0.8}), {}, context_of("zelkor_predict"));
  EXPECT_EQ(p.label.type, HostValue::Type::text_list);
  EXPECT_EQ(p.label.texts, (std::vector<std::string>{"yes", "no"}));
}

TEST(ToolboxCv, TheExampleOfItsHelp) {
  std::vector<HostValue> results;
  for (const double threads : {1.0, 4.0}) {
    results.push_back(cv(help_cv_x(), help_cv_y(),
                         pairs({"KFold", 4, "MaxCuts", 3, "Penalty", 2, "PenaltyWeight", HostValue::row({0.05, 0.5, 5}),
                                "Verbose", HostValue::flag(false), "Threads", threads})));
  }
  const HostValue& result = results[0];
  // Folds, errors and the refitted model must not depend on how the work was shared among threads;
  // NaNs at the same places count as equal.
  EXPECT_TRUE(same_value(results[0], results[1]));
  EXPECT_EQ(result.field_names, (std::vector<std::string>{"Grid", "Error", "ErrorSE", "FoldError", "NumLeaves",
                                                          "Folds", "Rule", "BestIndex", "Best", "Model"}));
  const HostValue& grid = field(result, "Grid");
  // The grid is a record array with one element per setting, so the values of setting g are read
  // with field(grid, name, g).
  ASSERT_EQ(grid.size, (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(grid.field_names, (std::vector<std::string>{"Mode", "Penalty", "PenaltyWeight", "MaxCuts", "MaxDepth"}));
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(field(grid, "PenaltyWeight", g).numbers, (std::vector<double>{(std::vector<double>{0.05, 0.5, 5})[g]}));
    // The scalar 3 is spread over both features in the grid, whereas the penalty weight stays the
    // scalar that was given.
    EXPECT_EQ(field(grid, "MaxCuts", g).numbers, (std::vector<double>{3, 3}));
    EXPECT_EQ(field(grid, "Penalty", g).numbers, (std::vector<double>{2}));
  }
  EXPECT_EQ(field(result, "FoldError").size, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(field(field(result, "Best"), "PenaltyWeight").numbers, (std::vector<double>{0.5}));
  // Settings are numbered from 1 for the user, so 2 is the second weight, 0.5, which Best holds as
  // well.
  EXPECT_EQ(field(result, "BestIndex").numbers, (std::vector<double>{2}));
  EXPECT_EQ(field(result, "Rule").texts, (std::vector<std::string>{"min"}));

  // Error and ErrorSE from FoldError; folds stratified, each of 10.
  const std::vector<double>& fold_error = field(result, "FoldError").numbers;
  for (std::size_t g = 0; g < 3; ++g) {
    double sum = 0;
    // FoldError has a row per setting and a column per fold, stored by column, so the folds of
    // setting g lie 3 entries apart, starting at g.
    for (std::size_t k = 0; k < 4; ++k) sum += fold_error[g + 3 * k];
    EXPECT_NEAR(field(result, "Error").numbers[g], sum / 4, 1e-15);
  }
  std::vector<int> per_fold(5, 0);
  // Folds are numbered 1 to 4, so the vector has a spare slot 0 that must stay empty. at() throws
  // on a number outside 0..4 instead of writing past the end.
  for (const double f : field(result, "Folds").numbers) ++per_fold.at(static_cast<std::size_t>(f));
  EXPECT_EQ(per_fold, (std::vector<int>{0, 10, 10, 10, 10}));

  // The refit: the best setting on all the data, with the data's bounds.
  const HostValue& model = field(result, "Model");
  EXPECT_EQ(field(model, "PenaltyWeight").numbers, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(field(model, "Bounds").numbers, (std::vector<double>{0.025, 1, 0, 0.975}));
  const HostValue direct = fit(help_cv_x(), help_cv_y(),
                               pairs({"MaxCuts", 3, "Penalty", 2, "PenaltyWeight", 0.5, "Threads", 1}));
  // Model is the same value that a plain zelkor_fit with the winning setting returns, in all
  // fields, so the user can reproduce it without cross-validating again.
  EXPECT_TRUE(same_value(model, direct));
  const Prediction p = toolbox_predict(model, HostValue::matrix(1, 2, {0.9, 0.5}), {}, context_of("zelkor_predict"));
  // The point (0.9, 0.5) gives 0.9 + 0.3 * 0.5 = 1.05, well above the 0.6 of the labelling rule,
  // so it lies in class 1.
  EXPECT_EQ(p.label.numbers, (std::vector<double>{1}));
}

// The default weights follow the examples' weights in scale, and stay
// finite, distinct and increasing at both ends of the doubles (or such
// weights are refused as Weights).
TEST(ToolboxCv, DefaultPenaltyWeightsStayFiniteAtEveryScaleOfWeights) {
  // The smallest positive double, a tiny normal number, and a weight whose total over 20 rows,
  // 2e307, is still finite. Halving the first would give 0, and multiplying the last can overflow.
  for (const double w : {5e-324, 1e-300, 1e306}) {
    HostValue result;
    const Refusal refusal = refusal_of([&] {
      // No PenaltyWeight is given, so the default weights are computed. The assignment happens
      // inside the call, so after a refusal result is still empty.
      result = cv(cv_x(), cv_y(), pairs({"Weights", repeated(20, w), "KFold", 2, "MaxCuts", 2, "Penalty", 1}));
    });
    if (!refusal.identifier.empty()) {
      EXPECT_EQ(refusal.identifier, "zelkor:zelkor_cv:Weights") << w << ": " << refusal.message;
      // A refusal is accepted if it names Weights, and there is then no grid to look at.
      continue;
    }
    const HostValue& grid = field(result, "Grid");
    for (std::size_t g = 0; g < grid.count(); ++g) {
      const double weight = field(grid, "PenaltyWeight", g).numbers.at(0);
      EXPECT_TRUE(std::isfinite(weight)) << w << ", setting " << g;
      if (g > 0) {
        // With a single choice of MaxCuts and of Penalty, neighbouring settings differ in the
        // penalty weight alone. A strict increase also shows that no weight occurs twice.
        EXPECT_LT(field(grid, "PenaltyWeight", g - 1).numbers.at(0), weight) << w << ", setting " << g;
      }
    }
  }
}

TEST(ToolboxCv, GivenFoldsAndTheOneStandardErrorRule) {
  std::vector<double> folds(20);
  // Three folds of 7, 7 and 6 rows, given by the user. They must come back unchanged, as checked
  // below, and no KFold may go with them.
  for (int i = 0; i < 20; ++i) folds[i] = 1 + i % 3;
  const HostValue result =
      cv(cv_x(), cv_y(), pairs({"Folds", HostValue::column(folds), "MaxCuts", HostValue::column({1, 2}),
                                 "PenaltyWeight", HostValue::row({0.01, 0.3, 3}), "Penalty", 2, "Rule", "1SE",
                                 "Threads", 2}));
  EXPECT_EQ(field(result, "Folds").numbers, folds);
  EXPECT_EQ(field(result, "FoldError").size, (std::vector<std::size_t>{6, 3}));
  // The rule was given as "1SE" and is reported in lower case, so code that reads the result has
  // one spelling to deal with.
  EXPECT_EQ(field(result, "Rule").texts, (std::vector<std::string>{"1se"}));
  // The grid: MaxCuts before PenaltyWeight, the last varying fastest.
  const HostValue& grid = field(result, "Grid");
  ASSERT_EQ(grid.count(), 6u);
  EXPECT_EQ(field(grid, "MaxCuts", 0).numbers, (std::vector<double>{1, 1}));
  EXPECT_EQ(field(grid, "MaxCuts", 3).numbers, (std::vector<double>{2, 2}));
  // Setting 4, counted from 0, is 1 * 3 + 1: the second choice of MaxCuts and the second of the
  // three weights.
  EXPECT_EQ(field(grid, "PenaltyWeight", 4).numbers, (std::vector<double>{0.3}));
  // The chosen setting has the fewest leaves within one standard error of the least error.
  const std::vector<double>& error = field(result, "Error").numbers;
  const std::vector<double>& se = field(result, "ErrorSE").numbers;
  const std::vector<double>& leaves = field(result, "NumLeaves").numbers;
  std::size_t least = 0;
  for (std::size_t g = 1; g < 6; ++g) {
    // The least error is found again here, with a tie going to the setting with fewer leaves,
    // because the standard error of that very setting sets the threshold used below.
    if (error[g] < error[least] || (error[g] == error[least] && leaves[g] < leaves[least])) least = g;
  }
  // BestIndex counts from 1 and the vectors here from 0.
  const auto best = static_cast<std::size_t>(field(result, "BestIndex").numbers.at(0)) - 1;
  EXPECT_LE(error[best], error[least] + se[least]);
  for (std::size_t g = 0; g < 6; ++g) {
    if (error[g] <= error[least] + se[least]) {
      // Together with the bound above, this tests the rule without naming the winner: the chosen
      // setting is within the threshold, and no other one within it has fewer leaves.
      EXPECT_LE(leaves[best], leaves[g]) << g;
    }
  }
}

// ---- Rows, names and types.

// Rows without a label are left out, and so, when asked, rows with NaN in
// X: the model is the one learned from the rows kept, and says how many
// went.
TEST(ToolboxRows, MissingLabelsAndValuesAreLeftOut) {
  const double nan = std::nan("");
  const HostValue x = HostValue::matrix(6, 1, {0.1, 0.3, 0.6, 0.9, 0.5, nan});
  const HostValue kept_x = HostValue::matrix(4, 1, {0.1, 0.3, 0.6, 0.9});
  const std::vector<HostValue> options = pairs({"MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1, "Bounds",
                                                HostValue::matrix(2, 1, {0, 1})});
  // The reference model comes from the four complete rows. Bounds are given, so leaving rows out
  // cannot move the unit cube.
  const HostValue expected = fit(kept_x, HostValue::text_cells(4, 1, {"no", "no", "yes", "no"}), options);
  std::vector<HostValue> dropping = options;
  dropping.push_back(HostValue::text_value("MissingRows"));
  dropping.push_back(HostValue::text_value("drop"));
  const HostValue model = fit(x, HostValue::text_cells(6, 1, {"no", "no", "yes", "no", "", "yes"}), dropping);
  // Row 5 goes because its label is '', and row 6 because of the NaN in X, which makes two.
  EXPECT_EQ(field(model, "RowsDropped").numbers, (std::vector<double>{2}));
  // RowsDropped is bound to differ between the two models, so they are compared by chosen fields
  // and not with same_value().
  for (const char* name : {"ClassNames", "CutFeature", "Children", "CellLower", "ClassCounts", "ClassWeights", "Cost"}) {
    EXPECT_EQ(field(model, name).numbers, field(expected, name).numbers) << name;
    EXPECT_EQ(field(model, name).texts, field(expected, name).texts) << name;
  }
  // Without 'drop', the NaN of the labelled row 6 is an error naming it.
  const Refusal refusal = refusal_of([&] { fit(x, HostValue::text_cells(6, 1, {"no", "no", "yes", "no", "", "yes"}), options); });
  EXPECT_EQ(refusal.identifier, "zelkor:zelkor_fit:X");
  // The row is counted in the user's X. Row 5 has no label and is left out, yet the message must
  // say row 6 and not 5.
  EXPECT_NE(refusal.message.find("X holds NaN at row 6, column 1"), std::string::npos) << refusal.message;
  // cv keeps each row's fold, NaN for a row left out.
  const HostValue result = cv(x, HostValue::column({0, 0, 1, 0, nan, 1}),
                              pairs({"Folds", HostValue::column({1, 2, 1, 2, 1, 2}), "MaxCuts", 1, "Penalty", 2,
                                     "PenaltyWeight", 0.1, "MissingRows", "drop"}));
  const std::vector<double>& folds = field(result, "Folds").numbers;
  ASSERT_EQ(folds.size(), 6u);
  // Folds has as many entries as X has rows. Rows 5 and 6 were given folds 1 and 2, but as they
  // took no part their entries are NaN.
  EXPECT_TRUE(std::isnan(folds[4]) && std::isnan(folds[5]));
  EXPECT_EQ(field(field(result, "Model"), "RowsDropped").numbers, (std::vector<double>{2}));
}

// An infinity in X is a value past the bounds: it lands where the face's
// value does, in fit as in predict, and the default bounds ignore it.
TEST(ToolboxRows, InfinitiesGoToTheNearestFace) {
  const double inf = std::numeric_limits<double>::infinity();
  const HostValue y = HostValue::column({0, 0, 1, 1, 0});
  const std::vector<HostValue> options = pairs({"MaxCuts", 3, "Penalty", 1, "PenaltyWeight", 0.01});
  // The default bounds come from the finite values, 0.2 to 0.7, so -Inf is treated as 0.2 and Inf
  // as 0.7. The second model is fitted on exactly those numbers.
  const HostValue with_inf = fit(HostValue::matrix(5, 1, {-inf, 0.2, 0.7, inf, 0.4}), y, options);
  const HostValue at_faces = fit(HostValue::matrix(5, 1, {0.2, 0.2, 0.7, 0.7, 0.4}), y, options);
  for (const char* name : {"Bounds", "CutFeature", "Children", "CellLower", "ClassCounts"}) {
    EXPECT_EQ(field(with_inf, name).numbers, field(at_faces, name).numbers) << name;
  }
  const Prediction p = toolbox_predict(with_inf, HostValue::matrix(2, 1, {-inf, inf}), {}, context_of("zelkor_predict"));
  // Prediction moves the infinities to the same faces: the lower one is in the cell of 0.2, class
  // 0, and the upper one in the cell of 0.7, class 1.
  EXPECT_EQ(p.label.numbers, (std::vector<double>{0, 1}));
}

// 'ClassNames' sets the classes and their order, and may list a class no
// row has; 'PredictorNames' names the features in the model.
TEST(ToolboxNames, ClassAndPredictorNamesAreKept) {
  const HostValue model = fit(fit_x(), HostValue::text_cells(4, 1, {"b", "b", "a", "b"}),
                              pairs({"ClassNames", HostValue::text_cells(1, 3, {"c", "b", "a"}), "PredictorNames",
                                     HostValue::text_cells(1, 2, {"height", "width"}), "MaxCuts", 2, "Penalty", 1,
                                     "PenaltyWeight", 0.1}));
  // The given order is kept, not sorted, and "c" stays although no row has it.
  EXPECT_EQ(field(model, "ClassNames").texts, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(field(model, "PredictorNames").texts, (std::vector<std::string>{"height", "width"}));
  const HostValue& counts = field(model, "ClassCounts");
  ASSERT_EQ(counts.cols(), 3u);
  // ClassCounts has a row per node and a column per class, so the root's three counts lie at 0,
  // nodes and 2 * nodes.
  const std::size_t nodes = counts.rows();
  EXPECT_EQ((std::vector<double>{counts.numbers[0], counts.numbers[nodes], counts.numbers[2 * nodes]}),
            (std::vector<double>{0, 3, 1}));  // the root: no "c", three "b", one "a"
  const Prediction p = toolbox_predict(model, fit_x(), {}, context_of("zelkor_predict"));
  // The scores have a column for "c" as well, so that they line up with ClassNames.
  EXPECT_EQ(p.score.cols(), 3u);
  EXPECT_EQ(p.label.texts, (std::vector<std::string>{"b", "b", "a", "b"}));
  // Without names, the features are x1..xd.
  EXPECT_EQ(field(fit(fit_x(), fit_y(), {}), "PredictorNames").texts, (std::vector<std::string>{"x1", "x2"}));
}

// Predictions come back in the labels' own class; the model keeps its
// training error.
TEST(ToolboxTypes, LabelsComeBackInTheirOwnClass) {
  for (const char* kind : {"logical", "int32", "uint8", "single"}) {
    HostValue y = fit_y();
    // The label values stay 0 and 1 and only the name of their class changes, so a difference
    // between the rounds can come from the type alone.
    y.class_name = kind;
    const HostValue model = fit(fit_x(), y, pairs({"MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1}));
    EXPECT_EQ(field(model, "ClassNames").class_name, kind);
    const Prediction p = toolbox_predict(model, fit_x(), {}, context_of("zelkor_predict"));
    EXPECT_EQ(p.label.class_name, kind);
    EXPECT_EQ(p.label.numbers, fit_y().numbers) << kind;
  }
  // One of four rows wrong, weights 1, 1, 2, 4: a loss of 2 / 8 when the
  // tree is a single leaf of class 0.
  const HostValue one_leaf = fit(fit_x(), fit_y(), pairs({"MaxCuts", 0, "Weights", HostValue::row({1, 1, 2, 4})}));
  EXPECT_EQ(field(one_leaf, "NumLeaves").numbers, (std::vector<double>{1}));
  EXPECT_EQ(field(one_leaf, "ResubstitutionLoss").numbers, (std::vector<double>{0.25}));
}

// ---- What a model says.

// Under the constant penalty a leaf costs LeafCost plus the weight it
// misclassifies, so each cut's saving can be worked out from the node
// arrays by hand.
TEST(ToolboxMeasures, ImportanceIsEachFeaturesShareOfTheCutsSavings) {
  std::vector<double> x1, x2, y;
  for (int i = 0; i < 64; ++i) {
    x1.push_back((i % 8 + 0.5) / 8);
    x2.push_back((i / 8 + 0.5) / 8);
    // The points are the centres of an 8 x 8 grid, x1 changing fastest. Class 0 fills the corner
    // with x1 below 0.5 and x2 below 0.75, 4 * 6 = 24 points, so both features are needed to
    // separate the classes.
    y.push_back(x1.back() > 0.5 || x2.back() > 0.75 ? 1 : 0);
  }
  std::vector<double> values = x1;
  values.insert(values.end(), x2.begin(), x2.end());
  const HostValue model = fit(HostValue::matrix(64, 2, values), HostValue::column(y),
                              pairs({"MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.001, "LeafCost", 0.001}));
  const HostValue& cut = field(model, "CutFeature");
  const HostValue& children = field(model, "Children");
  const HostValue& weights = field(model, "ClassWeights");
  const std::size_t nodes = cut.rows();
  const auto leaf_cost = [&](std::size_t i) {
    const double w0 = weights.numbers[i];
    const double w1 = weights.numbers[i + nodes];
    // The weight outside the heavier class is what the node would get wrong as a leaf; 0.001 is
    // the LeafCost passed to fit() above and must change with it.
    return 0.001 + (w0 + w1 - std::max(w0, w1));
  };
  double saved[2] = {0, 0};
  for (std::size_t i = 0; i < nodes; ++i) {
    if (cut.numbers[i] == 0) continue;
    // Children has a row per node and two columns, the lower child and the upper one, with nodes
    // numbered from 1; hence the - 1 and the step of nodes between them.
    const auto lower = static_cast<std::size_t>(children.numbers[i]) - 1;
    const auto upper = static_cast<std::size_t>(children.numbers[i + nodes]) - 1;
    // A cut saves the cost of its node as a leaf less that of its two children as leaves. A cut
    // that leaves the misclassified weight as it was counts as -0.001, since it adds one leaf;
    // such amounts belong in the sum too.
    saved[static_cast<std::size_t>(cut.numbers[i]) - 1] += leaf_cost(i) - leaf_cost(lower) - leaf_cost(upper);
  }
  // Both sums must be positive before the shares are formed, which also keeps the divisor below
  // from being 0.
  ASSERT_GT(saved[0], 0);
  ASSERT_GT(saved[1], 0);
  const HostValue importance = toolbox_importance(model, context_of("zelkor_importance"));
  ASSERT_EQ(importance.numbers.size(), 2u);
  EXPECT_NEAR(importance.numbers[0], saved[0] / (saved[0] + saved[1]), 1e-12);
  EXPECT_NEAR(importance.numbers[1], saved[1] / (saved[0] + saved[1]), 1e-12);
  // A single leaf: no cut, no saving.
  const HostValue leaf = fit(HostValue::matrix(64, 2, values), HostValue::column(y), pairs({"MaxCuts", 0}));
  // With no savings the shares would be 0 / 0, so zeros are expected here and not NaN.
  EXPECT_EQ(toolbox_importance(leaf, context_of("zelkor_importance")).numbers, (std::vector<double>{0, 0}));
}

TEST(ToolboxMeasures, LossCountsTheWeightPredictedWrongly) {
  const HostValue model = fit(HostValue::matrix(4, 1, {0.1, 0.3, 0.6, 0.9}), HostValue::column({0, 0, 1, 0}),
                              pairs({"MaxCuts", 2, "Penalty", 1, "PenaltyWeight", 0.1, "Bounds",
                                     HostValue::matrix(2, 1, {0, 1})}));
  // Predicted 0, 1, 0, 1 against 0, 0, 0, 1, a missing label left out.
  const Loss loss = toolbox_loss(model, HostValue::matrix(5, 1, {0.1, 0.6, 0.8, 0.55, 0.2}),
                                 HostValue::column({0, 0, 0, 1, std::nan("")}),
                                 pairs({"Weights", HostValue::row({1, 2, 1, 4, 100})}), context_of("zelkor_loss"));
  // Of the four labelled rows the second is wrong, with weight 2, and the weights add up to 1 + 2
  // + 1 + 4 = 8. The 100 of the row without a label must not enter the total.
  EXPECT_EQ(loss.loss.numbers, (std::vector<double>{2.0 / 8}));
  // Rows are the true classes, columns the predicted ones, stored by column: two rows of class 0
  // predicted 0, none of class 1 predicted 0, one of class 0 predicted 1, one of class 1 predicted
  // 1. These are counts, not weights.
  EXPECT_EQ(loss.confusion.numbers, (std::vector<double>{2, 0, 1, 1}));
  const Refusal unknown = refusal_of([&] {
    toolbox_loss(model, HostValue::matrix(1, 1, {0.5}), HostValue::column({7}), {}, context_of("zelkor_loss"));
  });
  // The model knows the classes 0 and 1, so the label 7 has no column to be counted in and is
  // refused rather than counted as an error.
  EXPECT_EQ(unknown.identifier, "zelkor:zelkor_loss:ClassNames");
  EXPECT_NE(unknown.message.find("label 7"), std::string::npos) << unknown.message;
}

// n x d values uniform in [0, 1), from a fixed generator.
std::vector<double> uniform_values(std::size_t n, std::size_t d) {
  std::vector<double> values(n * d);
  uint64_t state = 12345;
  for (double& v : values) {
    // Unsigned arithmetic wraps around by definition, so the sequence is the same on each
    // platform, which the standard library's distributions do not promise.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 53 bits of the state fit a double exactly. Divided by 2^53 they give at most 1 -
    // 2^-53, so 1 itself cannot occur.
    v = static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  return values;
}

// Without MaxCuts and MaxDepth, 30 features, too many to learn in full
// (5^30 resolution vectors), all take 4 cuts under the deepest budget the
// default's allowance affords.
TEST(ToolboxFit, DefaultsPutEveryFeatureOfWideDataUnderABudget) {
  const std::size_t n = 300;
  const std::size_t d = 30;
  const std::vector<double> values = uniform_values(n, d);
  std::vector<double> y(n);
  std::vector<int32_t> classes(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Features 7 and 21, columns 6 and 20 counted from 0, decide the class between them; the other
    // 28 are noise.
    y[i] = values[i + 6 * n] + values[i + 20 * n] > 1 ? 1 : 0;
    classes[i] = static_cast<int32_t>(y[i]);
  }
  const HostValue model = fit(HostValue::matrix(n, d, values), HostValue::column(y), {});
  const std::vector<double>& cuts = field(model, "MaxCuts").numbers;
  EXPECT_EQ(cuts, std::vector<double>(d, kDefaultFeatureCuts));
  const double depth = field(model, "MaxDepth").numbers[0];
  // A budget of 4 * 30 = 120 cuts would bind nothing, so a depth below that shows that a real
  // budget was chosen.
  ASSERT_TRUE(depth >= 1 && depth < 4.0 * d) << depth;
  const std::vector<uint16_t> limits(d, kDefaultFeatureCuts);
  std::vector<int32_t> totals = {static_cast<int32_t>(n), 0, 0};
  // totals starts with the number of points, followed by one count per class, so class c is
  // counted at index c + 1.
  for (const int32_t c : classes) ++totals[static_cast<std::size_t>(c) + 1];
  GridSetting canonical;
  canonical.pen_wt = {0.45, 0.45};
  // The memory estimate needs the settings that the default fit would use: 30 features, 2 classes
  // and a penalty weight of 0.45 for each class.
  const Settings settings = make_settings(request_of(canonical, 30, 2), totals);
  // A budget is affordable when both its work and its memory stay within the defaults' allowances;
  // passing one of the two is not enough.
  const auto within = [&](int32_t budget) {
    return static_cast<double>(depth_budget_work(limits, budget, n)) <= kDefaultDepthWork &&
           static_cast<double>(depth_budget_bytes(settings, limits, budget, n, 1)) <= kDefaultDepthBytes;
  };
  EXPECT_TRUE(within(static_cast<int32_t>(depth)));
  // The next deeper budget must break at least one allowance. With the line above, this pins the
  // chosen depth without writing the number down, so the test holds if the allowances are changed.
  EXPECT_FALSE(within(static_cast<int32_t>(depth) + 1)) << "not the deepest budget the allowance affords";
  EXPECT_LE(field(model, "Depth").numbers[0], depth);
  EXPECT_GT(cuts[6], 0);
  EXPECT_LT(field(model, "ResubstitutionLoss").numbers[0], 0.1);

  // zelkor_cv's default grid: the same cuts under that budget and the two below it.
  DataMatrix x;
  x.n = n;
  x.d = d;
  x.values = values;
  const GridLimits grid = default_grid_limits(x, classes, 2);
  EXPECT_EQ(grid.max_cuts, std::vector<std::vector<uint16_t>>{limits});
  const auto deepest = static_cast<int32_t>(depth);
  // Increasing order, ending at the depth that zelkor_fit chose by itself.
  EXPECT_EQ(grid.max_depths, (std::vector<int32_t>{deepest - 2, deepest - 1, deepest}));
}

TEST(ToolboxDefaultLimits, FewCutsForFeaturesOfFewValuesAndTheFullProgrammeOnNarrowData) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Distinct finite values 1, 2, 3, 4, 5, 9 and 17 (of 17 rows; NaN and
  // infinities are not values): ceil(log2(k)) cuts, at most 4.
  std::vector<std::vector<double>> columns(7, std::vector<double>(17));
  const std::size_t kinds[] = {1, 2, 3, 4, 5, 9, 17};
  for (std::size_t j = 0; j < 7; ++j) {
    // i % k takes exactly k distinct values over the 17 rows, for each k up to 17.
    for (std::size_t i = 0; i < 17; ++i) columns[j][i] = static_cast<double>(i % kinds[j]);
  }
  // The constant feature must still count as one value and get 0 cuts. If NaN were taken for a
  // second value, it would get 1.
  columns[0][3] = nan;
  columns[1][5] = inf;
  columns[1][6] = -inf;
  // Nine values need ceil(3.17) = 4 cuts, and 17 would need 5 but stop at the limit of 4. Three
  // and four values both need 2.
  EXPECT_EQ(default_feature_cuts(data_of(17, columns)), (std::vector<uint16_t>{0, 1, 2, 2, 3, 4, 4}));

  // Four features: the ranked choices of the full programme, no budget, as
  // before.
  const std::vector<std::vector<double>> narrow(columns.begin() + 3, columns.end());
  const DataMatrix x = data_of(17, narrow);
  std::vector<int32_t> classes(17);
  for (std::size_t i = 0; i < 17; ++i) classes[i] = static_cast<int32_t>(i % 2);
  const GridLimits grid = default_grid_limits(x, classes, 2);
  EXPECT_EQ(grid.max_cuts, default_cut_choices(x, classes, 2));
  EXPECT_EQ(grid.max_depths, (std::vector<int32_t>{kNoDepthBudget}));
  EXPECT_EQ(default_fit_limits(x, classes, 2).max_depth, kNoDepthBudget);
  // A fifth: every feature takes its cuts, under a budget that here binds
  // nothing, since 3 * 4 * 5^3 resolution vectors of 17 points fit the
  // allowance.
  std::vector<std::vector<double>> wide = narrow;
  // Repeats the column of 17 values as a fifth feature, which changes the way the defaults are
  // chosen.
  wide.push_back(columns[6]);
  const CutLimits limits = default_fit_limits(data_of(17, wide), classes, 2);
  EXPECT_EQ(limits.max_cuts, (std::vector<uint16_t>{2, 3, 4, 4, 4}));
  EXPECT_EQ(limits.max_depth, kNoDepthBudget);
  const GridLimits wide_grid = default_grid_limits(data_of(17, wide), classes, 2);
  // The grid has a single choice of cuts and no budgets to compare, so the search is over the
  // penalty weights alone.
  EXPECT_EQ(wide_grid.max_cuts, std::vector<std::vector<uint16_t>>{limits.max_cuts});
  EXPECT_EQ(wide_grid.max_depths, (std::vector<int32_t>{kNoDepthBudget}));
  // Ten such features: 5^10 resolution vectors are few visits of 17 points,
  // but more than the memory allowance holds, so a budget binds.
  const std::vector<std::vector<double>> ten(10, columns[6]);
  const CutLimits ten_limits = default_fit_limits(data_of(17, ten), classes, 2);
  EXPECT_EQ(ten_limits.max_cuts, std::vector<uint16_t>(10, 4));
  // Ten features of 4 cuts allow 40 on a path, so a budget below 40 binds; the exact depth depends
  // on the allowance and is left open.
  EXPECT_TRUE(ten_limits.max_depth >= 1 && ten_limits.max_depth < 40) << ten_limits.max_depth;
}

TEST(ToolboxFit, MaxDepthBoundsEveryPathAndIsKeptInTheModel) {
  const HostValue x = help_cv_x();
  const HostValue y = help_cv_y();
  const std::vector<HostValue> base = pairs({"MaxCuts", 3, "Penalty", 1, "PenaltyWeight", 0.001});
  const HostValue full = fit(x, y, base);
  // The tree without a budget must be deeper than 2, or the budgets 0, 1 and 2 in the loop would
  // not have to change it.
  ASSERT_GT(field(full, "Depth").numbers[0], 2);
  EXPECT_EQ(field(full, "MaxDepth").numbers[0], HUGE_VAL);
  for (const double budget : {0.0, 1.0, 2.0, 6.0, 100.0}) {
    std::vector<HostValue> options = base;
    for (const HostValue& v : pairs({"MaxDepth", budget})) options.push_back(v);
    const HostValue model = fit(x, y, options);
    // The budget is kept as it was given, so 100 stays 100 although no path can have more than 6
    // cuts.
    EXPECT_EQ(field(model, "MaxDepth").numbers[0], budget);
    EXPECT_LE(field(model, "Depth").numbers[0], budget);
    // A budget of sum(MaxCuts) = 6 or more binds nothing: the tree of no budget.
    if (budget >= 6) {
      EXPECT_EQ(field(model, "CutFeature").numbers, field(full, "CutFeature").numbers) << budget;
    } else {
      // Reached with budgets 0, 1 and 2. These cannot give the full tree, which is deeper, so the
      // list of cut features must differ.
      EXPECT_NE(field(model, "CutFeature").numbers, field(full, "CutFeature").numbers) << budget;
    }
    // Reading the record back into a model must keep the budget too, not just show it in the
    // field.
    EXPECT_EQ(model_from_value(model, "zelkor_predict").max_depth, budget);
    const Prediction p = toolbox_predict(model, x, {}, context_of("zelkor_predict"));
    EXPECT_EQ(p.node.count(), 40u);
  }
  // MaxDepth alone: every feature takes the default's few cuts under it.
  const HostValue alone = fit(x, y, pairs({"MaxDepth", 3}));
  // Each feature has 40 distinct values, which would call for 6 cuts, but the limit of 4 applies.
  EXPECT_EQ(field(alone, "MaxCuts").numbers, (std::vector<double>{4, 4}));
}

TEST(ToolboxCv, MaxDepthChoicesInTheGridAndTheRefitOfTheBest) {
  const HostValue x = help_cv_x();
  const HostValue y = help_cv_y();
  // Two choices of MaxCuts, two distinct depths and two weights make 2 * 2 * 2 = 8 settings; the
  // second 2 in MaxDepth adds none. MaxCuts is a column, so each row is a choice and its scalar
  // goes to both features.
  const HostValue result = cv(x, y, pairs({"KFold", 4, "MaxCuts", HostValue::column({1, 3}), "MaxDepth",
                                           HostValue::row({2, HUGE_VAL, 2}), "Penalty", 2, "PenaltyWeight",
                                           HostValue::row({0.05, 0.5}), "Verbose", HostValue::flag(false)}));
  const HostValue& grid = field(result, "Grid");
  ASSERT_EQ(grid.rows(), 8u);
  // Mode, Penalty, MaxCuts, MaxDepth (repeats dropped), PenaltyWeight fastest.
  const double expected[][3] = {{1, 2, 0.05}, {1, 2, 0.5}, {1, HUGE_VAL, 0.05}, {1, HUGE_VAL, 0.5},
                                {3, 2, 0.05}, {3, 2, 0.5}, {3, HUGE_VAL, 0.05}, {3, HUGE_VAL, 0.5}};
  for (std::size_t g = 0; g < 8; ++g) {
    // The expected rows follow the grid's order, so a change in which option varies fastest fails
    // here even if the set of settings stays the same.
    EXPECT_EQ(field(grid, "MaxCuts", g).numbers, std::vector<double>(2, expected[g][0])) << g;
    EXPECT_EQ(field(grid, "MaxDepth", g).numbers[0], expected[g][1]) << g;
    EXPECT_EQ(field(grid, "PenaltyWeight", g).numbers[0], expected[g][2]) << g;
  }
  const HostValue& best = field(result, "Best");
  const HostValue& model = field(result, "Model");
  EXPECT_EQ(field(model, "MaxDepth").numbers, field(best, "MaxDepth").numbers);
  // Fields of Best are passed straight back as options, which also checks that they have a form
  // zelkor_fit accepts, an infinite MaxDepth included.
  const HostValue refit =
      fit(x, y, pairs({"MaxCuts", field(best, "MaxCuts"), "MaxDepth", field(best, "MaxDepth"), "Penalty", 2,
                       "PenaltyWeight", field(best, "PenaltyWeight")}));
  EXPECT_TRUE(same_value(refit, model));
}

TEST(ToolboxCv, OneRowMakesNoFolds) {
  const Refusal refusal = refusal_of([] { cv(HostValue::matrix(1, 1, {0.5}), HostValue::column({1}), {}); });
  // No KFold was given, yet the refusal carries that name, because a single row cannot be split
  // into even the smallest number of folds, 2.
  EXPECT_EQ(refusal.identifier, "zelkor:zelkor_cv:KFold");
  EXPECT_NE(refusal.message.find("at least 2 rows with a label"), std::string::npos) << refusal.message;
}

}  // namespace
