// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/ensemble_model.h"

#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "toolbox/option_table.h"
#include "toolbox/toolbox_failure.h"

// Turns a learned ensemble into a host struct and reads such a struct back, checking each field
// before it is used. Writing flattens the trees into one struct array and stores the enum settings
// as text; reading goes through a short-lived reader that fills an Ensemble step by step. The
// trees are read first, because they fix the number of features and classes that the sizes of the
// scaling and setting fields are checked against. A value that breaks a rule ends the call with a
// message naming the ensemble field. The text functions here serve writing, and route_text reading
// too, so a changed spelling must also change in the reader's lists of choices.
const char* scaling_text(FeatureScaling scaling) { return scaling == FeatureScaling::rank ? "rank" : "bounds"; }
const char* shift_text(ShiftRule shift) { return shift == ShiftRule::none ? "none" : "doubled"; }
const char* route_text(PenaltyRoute route) {
  switch (route) {
    case PenaltyRoute::preset: return "default";
    case PenaltyRoute::given: return "given";
    case PenaltyRoute::cv: return "cv";
    case PenaltyRoute::oob: return "oob";
  }
  // Reached only by a value outside the four enumerators; the switch has no default label, so a
  // compiler can still warn when a new route is left out.
  return "given";
}

namespace {

// The upper limit on NumTrees, tested while the count is still a double, before it is cast to an
// index type.
constexpr double kMostTreesInStruct = 2147483647.0;

bool is_integer_in(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && std::floor(value) == value;
}

// Two values alike in every part: the trees' class and feature names
// against the ensemble's.
bool same_value(const HostValue& a, const HostValue& b) {
  // Comparing the number of nested fields here is what keeps b.fields[k] within range in the loop
  // below. Numbers are compared exactly, without a tolerance.
  if (a.type != b.type || a.class_name != b.class_name || a.size != b.size || a.numbers != b.numbers ||
      a.texts != b.texts || a.field_names != b.field_names || a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.fields.size(); ++k) {
    if (!same_value(a.fields[k], b.fields[k])) return false;
  }
  return true;
}

// Holds the ensemble while it is being filled. The read_ methods depend on each other through
// ensemble_: read_scaling and read_setting take their expected lengths from what read_trees has
// stored. A failure leaves by exception, so a partly filled ensemble is never returned.
class EnsembleReader {
 public:
  EnsembleReader(const HostValue& value, const std::string& function) : value_(value), function_(function) {}
  Ensemble read();

 private:
  // Being noreturn lets text_field end without a return value, and lets callers use a checked
  // value straight after the test.
  [[noreturn]] void fail(const std::string& message) const { fail_call(function_, "ensemble", message); }

  // Accepts a null pointer, so the result of a field lookup can be tested without a null check of
  // its own.
  static bool is_numbers(const HostValue* value) { return value != nullptr && value->holds_real_numbers(); }
  // Fails the call when the field is absent, so callers get a reference that needs no null check.
  const HostValue& field(const char* name) const {
    const HostValue* found = value_.field(name);
    if (found == nullptr) {
      fail(std::string("the ensemble lacks the field ") + name + "; it must be a struct made by zelkor_ensemble");
    }
    return *found;
  }
  // A real scalar; finite unless NaN or Inf is allowed.
  double scalar_field(const char* name, const char* rule, bool nan_allowed = false, bool inf_allowed = false) const {
    const HostValue& found = field(name);
    const double v = is_numbers(&found) && found.count() == 1 ? found.numbers[0] : std::nan("");
    // Infinity passes only when positive: under inf_allowed, -Inf still fails the test v > 0.
    const bool ok = std::isfinite(v) || (nan_allowed && std::isnan(v)) || (inf_allowed && std::isinf(v) && v > 0);
    if (!ok || (std::isnan(v) && !is_numbers(&found))) fail(std::string("ensemble.") + name + " must be " + rule);
    return v;
  }
  // A row or column of count finite values, each at least lowest.
  std::vector<double> vector_field(const char* name, std::size_t count, double lowest, const std::string& rule) const {
    // The length is tested before any element is read, so the loop stays within numbers; it stops
    // at the first bad element. Finiteness is a test of its own because +Inf would pass the lower
    // limit.
    const HostValue& found = field(name);
    bool ok = is_numbers(&found) && found.is_vector() && found.count() == count;
    for (std::size_t k = 0; ok && k < count; ++k) ok = std::isfinite(found.numbers[k]) && found.numbers[k] >= lowest;
    if (!ok) fail(std::string("ensemble.") + name + " must be " + rule);
    return found.numbers;
  }
  std::string text_field(const char* name, const std::vector<const char*>& choices) const {
    const HostValue& found = field(name);
    std::string rule;
    // Builds the rule from the choices themselves: bounds and rank give 'bounds' or 'rank'. The
    // message therefore follows the list when a choice is added.
    for (const char* choice : choices) rule += std::string(rule.empty() ? "'" : " or '") + choice + "'";
    if (found.is_text_row()) {
      for (const char* choice : choices) {
        if (found.text_row() == choice) return choice;
      }
    }
    fail(std::string("ensemble.") + name + " must be " + rule);
  }

  void read_trees();
  void read_scaling();
  void read_setting();

  // Both are references, so the value and the function name must outlive the reader.
  const HostValue& value_;
  const std::string& function_;
  Ensemble ensemble_;
};

// Reads the trees one at a time and requires them to agree on features, predictor names and class
// names. It then takes the ensemble's own names and feature count from the first tree and checks
// the struct's top-level copies against it.
void EnsembleReader::read_trees() {
  const double count = scalar_field("NumTrees", "a positive integer");
  if (!is_integer_in(count, 1, kMostTreesInStruct)) fail("ensemble.NumTrees must be a positive integer");
  const auto trees = static_cast<std::size_t>(count);
  const HostValue& value = field("Trees");
  // The struct array keeps its fields element after element, so the total must be trees times
  // fields per tree; the indexing in the loop below relies on it.
  if (value.type != HostValue::Type::record || !value.is_vector() || value.count() != trees ||
      value.fields.size() != trees * value.field_names.size()) {
    fail("ensemble.Trees must be a struct array of NumTrees = " + std::to_string(trees) +
         " tree models, one per tree");
  }
  const std::size_t per_tree = value.field_names.size();
  const HostValue* first_names = nullptr;
  const HostValue* first_predictors = nullptr;
  for (std::size_t t = 0; t < trees; ++t) {
    std::vector<std::pair<std::string, HostValue>> fields;
    // Rebuilds tree t as a struct of its own, so that model_from_value can read it like a single
    // tree. With 5 fields per tree, the second field (k = 1) of the third tree (t = 2) is at 2 * 5
    // + 1 = 11.
    for (std::size_t k = 0; k < per_tree; ++k) fields.emplace_back(value.field_names[k], value.fields[t * per_tree + k]);
    const HostValue tree = HostValue::record_of(std::move(fields));
    const std::string at = "ensemble.Trees(" + std::to_string(t + 1) + ")";
    try {
      ensemble_.trees.push_back(model_from_value(tree, function_));
    } catch (const Failure& failure) {
      // The tree's own message, after the function's name, said of this tree.
      std::string message = failure.what();
      // fail passes the function's name on again, so it is cut from the front here to keep it from
      // appearing twice. A message without that prefix is kept whole.
      const std::string prefix = function_ + ": ";
      if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
      fail(at + ": " + message);
    }
    // Taken from the struct rather than from the model just read, so that the names are compared
    // in their stored form, type and size included.
    const HostValue* names = value.field("ClassNames", t);
    const HostValue* predictors = value.field("PredictorNames", t);
    if (t == 0) {
      first_names = names;
      first_predictors = predictors;
    }
    // The first tree is compared with itself, which leaves the test for a missing PredictorNames
    // as the one that matters there. Since that test covers each tree, first_predictors can be
    // dereferenced after the loop.
    if (ensemble_.trees[t].num_features != ensemble_.trees[0].num_features ||
        !same_value(*names, *first_names) || predictors == nullptr || first_predictors == nullptr ||
        !same_value(*predictors, *first_predictors)) {
      fail(at + " must have the features, predictor names and class names of ensemble.Trees(1)");
    }
  }
  // Exists because NumTrees was required to be at least 1.
  const Model& first = ensemble_.trees[0];
  ensemble_.class_names = first.class_names;
  ensemble_.predictor_names = first.predictor_names;
  ensemble_.num_features = first.num_features;
  const double features = scalar_field("NumFeatures", "a positive integer");
  // Compared as doubles, so a fractional or huge NumFeatures is refused without being cast first.
  if (features != static_cast<double>(first.num_features)) {
    fail("ensemble.NumFeatures must be " + std::to_string(first.num_features) + ", the trees' features");
  }
  if (!same_value(field("ClassNames"), *first_names)) fail("ensemble.ClassNames must be the trees' class names");
  if (!same_value(field("PredictorNames"), *first_predictors)) {
    fail("ensemble.PredictorNames must be the trees' predictor names");
  }
}

// Needs num_features from read_trees. Under 'bounds' no scales are stored; under 'rank' there is
// one scale per feature, in feature order.
void EnsembleReader::read_scaling() {
  const std::size_t d = ensemble_.num_features;
  ensemble_.scaling = text_field("FeatureScaling", {"bounds", "rank"}) == "rank" ? FeatureScaling::rank
                                                                                  : FeatureScaling::bounds;
  const HostValue& scaling = field("Scaling");
  if (ensemble_.scaling == FeatureScaling::bounds) {
    // The empty matrix is required, not just tolerated, so a struct cannot carry rank scales that
    // its FeatureScaling says are not in use.
    if (!is_numbers(&scaling) || !scaling.is_empty()) fail("ensemble.Scaling must be [] under FeatureScaling 'bounds'");
  } else {
    const char* const rule =
        "ensemble.Scaling must be a struct array of NumFeatures elements with fields Values and Shares";
    if (scaling.type != HostValue::Type::record || !scaling.is_vector() || scaling.count() != d ||
        scaling.fields.size() != d * scaling.field_names.size() || scaling.field("Values") == nullptr ||
        scaling.field("Shares") == nullptr) {
      fail(rule);
    }
    for (std::size_t j = 0; j < d; ++j) {
      const HostValue* values = scaling.field("Values", j);
      const HostValue* shares = scaling.field("Shares", j);
      const std::string at = "ensemble.Scaling(" + std::to_string(j + 1) + ")";
      // The counts are compared last, once both are known to be numbers, and the loop then indexes
      // both by one k. Two empty lists pass and give an empty scale.
      bool ok = is_numbers(values) && is_numbers(shares) && (values->is_vector() || values->is_empty()) &&
                (shares->is_vector() || shares->is_empty()) && values->count() == shares->count();
      for (std::size_t k = 0; ok && k < values->count(); ++k) {
        const double v = values->numbers[k];
        const double s = shares->numbers[k];
        // Values must rise strictly while Shares may repeat: values 1, 2, 5 with shares 0.2, 0.2,
        // 0.9 pass, but values 1, 1, 5 fail at k = 1. A NaN share fails s >= 0.
        ok = std::isfinite(v) && s >= 0 && s <= 1 && (k == 0 || (v > values->numbers[k - 1] && s >= shares->numbers[k - 1]));
      }
      if (!ok) {
        fail(at + ": Values must be increasing finite numbers and Shares as many non-decreasing values in [0, 1]");
      }
      ensemble_.scales.push_back({values->numbers, shares->numbers});
    }
  }
  const HostValue& bounds = field("Bounds");
  // Stored column after column, so feature j has its lower end at 2j and its upper end at 2j + 1;
  // for the third feature these are entries 4 and 5. Equal ends are allowed, so a feature may have
  // a range of zero.
  bool ok = is_numbers(&bounds) && bounds.is_matrix() && bounds.rows() == 2 && bounds.cols() == d;
  for (std::size_t j = 0; ok && j < d; ++j) {
    ok = std::isfinite(bounds.numbers[2 * j]) && std::isfinite(bounds.numbers[2 * j + 1]) &&
         bounds.numbers[2 * j] <= bounds.numbers[2 * j + 1];
  }
  if (!ok) fail("ensemble.Bounds must be 2 x " + std::to_string(d) + ", finite, lower ends in row 1");
  ensemble_.bounds = bounds.numbers;
}

// Reads the settings and results that are left. It needs the class and feature counts from
// read_trees for the lengths of PenaltyWeight, MaxCuts and Importance.
void EnsembleReader::read_setting() {
  const std::size_t d = ensemble_.num_features;
  const std::size_t K = ensemble_.num_classes();
  ensemble_.shift = text_field("Shift", {"doubled", "none"}) == "none" ? ShiftRule::none : ShiftRule::doubled;
  const HostValue& bootstrap = field("Bootstrap");
  // Read as a number that must be exactly 0 or 1; 2 and NaN are refused rather than taken as true.
  if (!is_numbers(&bootstrap) || bootstrap.count() != 1 || !(bootstrap.numbers[0] == 0 || bootstrap.numbers[0] == 1)) {
    fail("ensemble.Bootstrap must be true or false");
  }
  ensemble_.bootstrap = bootstrap.numbers[0] == 1;
  // The seed stays a double, and up to 2^53 a double holds every integer exactly.
  ensemble_.seed = scalar_field("Seed", "an integer in 0..2^53");
  if (!is_integer_in(ensemble_.seed, 0, kMostSeed)) fail("ensemble.Seed must be an integer in 0..2^53");
  const std::string route = text_field("PenaltyChoice", {"default", "given", "cv", "oob"});
  // Matches against route_text, the same function that writes the field, so both directions share
  // one spelling. text_field has already refused other words, so one of the four matches.
  for (const PenaltyRoute r : {PenaltyRoute::preset, PenaltyRoute::given, PenaltyRoute::cv, PenaltyRoute::oob}) {
    if (route == route_text(r)) ensemble_.route = r;
  }
  const double mode = scalar_field("Mode", "1, 2 or 3");
  if (!is_integer_in(mode, 1, 3)) fail("ensemble.Mode must be 1, 2 or 3");
  ensemble_.mode = static_cast<int32_t>(mode);
  const double penalty = scalar_field("Penalty", "1, 2, 3 or 4");
  if (!is_integer_in(penalty, 1, 4)) fail("ensemble.Penalty must be 1, 2, 3 or 4");
  ensemble_.penalty = static_cast<int32_t>(penalty);
  ensemble_.penalty_weight = vector_field("PenaltyWeight", K, 0, std::to_string(K) + " finite, non-negative values, one per class");
  ensemble_.leaf_cost = scalar_field("LeafCost", "a finite, non-negative scalar");
  // scalar_field has no lower limit, unlike vector_field, so the sign is tested here.
  if (ensemble_.leaf_cost < 0) fail("ensemble.LeafCost must be a finite, non-negative scalar");
  ensemble_.max_cuts = vector_field("MaxCuts", d, 0, std::to_string(d) + " integers in 0.." + std::to_string(kMostCutsPerDimension));
  // vector_field has checked the length and the sign, but a value such as 2.5 or one above the
  // limit would still get through without this loop.
  for (const double cuts : ensemble_.max_cuts) {
    if (!is_integer_in(cuts, 0, kMostCutsPerDimension)) {
      fail("ensemble.MaxCuts must be " + std::to_string(d) + " integers in 0.." + std::to_string(kMostCutsPerDimension));
    }
  }
  ensemble_.max_depth = scalar_field("MaxDepth", "a whole number from 0, or Inf for no budget", false, true);
  // Inf is tested apart because is_integer_in would refuse it as above its upper limit. Negative
  // infinity has already been refused by scalar_field.
  if (!(std::isinf(ensemble_.max_depth) || is_integer_in(ensemble_.max_depth, 0, kMostDepthBudget))) {
    fail("ensemble.MaxDepth must be a whole number from 0, or Inf for no budget");
  }
  ensemble_.rows_dropped = scalar_field("RowsDropped", "a non-negative integer");
  if (!is_integer_in(ensemble_.rows_dropped, 0, kMostSeed)) fail("ensemble.RowsDropped must be a non-negative integer");
  // Shares of weights, which may be negative as learning takes them: finite.
  ensemble_.resubstitution_loss = scalar_field("ResubstitutionLoss", "a finite scalar");
  ensemble_.oob_error = scalar_field("OOBError", "a finite scalar with Bootstrap, NaN without", true);
  if (!ensemble_.bootstrap && !std::isnan(ensemble_.oob_error)) {
    fail("ensemble.OOBError must be a finite scalar with Bootstrap, NaN without");
  }
  // The lower limit of -HUGE_VAL lets every finite value through, negative importances included.
  ensemble_.importance = vector_field("Importance", d, -HUGE_VAL, std::to_string(d) + " finite values, one per feature");
}

Ensemble EnsembleReader::read() {
  // One element with as many values as names: this shape is settled before any field is looked up
  // by name.
  if (value_.type != HostValue::Type::record || value_.count() != 1 ||
      value_.fields.size() != value_.field_names.size()) {
    fail("the ensemble must be a struct made by zelkor_ensemble");
  }
  // This order is required: the later two steps use the feature and class counts that read_trees
  // sets.
  read_trees();
  read_scaling();
  read_setting();
  // A member is not moved on return by itself, so std::move avoids copying all the trees. It
  // empties the reader, which therefore serves for one read.
  return std::move(ensemble_);
}

}  // namespace

// Writes the fields by the names that EnsembleReader looks up, so a field renamed or dropped here
// must change there too. An ensemble without trees would be refused on reading, since NumTrees
// must be at least 1.
HostValue ensemble_value(const Ensemble& ensemble) {
  const std::size_t d = ensemble.num_features;
  std::vector<std::string> tree_fields;
  std::vector<HostValue> trees;
  HostValue class_names;
  HostValue predictor_names;
  for (const Model& tree : ensemble.trees) {
    HostValue value = model_value(tree);
    // True for the first tree only. The names must be copied before the loop below moves the
    // fields out of value. As only the first tree's field names are kept, model_value has to give
    // the same fields in the same order for every tree.
    if (tree_fields.empty()) {
      tree_fields = value.field_names;
      class_names = *value.field("ClassNames");
      predictor_names = *value.field("PredictorNames");
    }
    for (HostValue& field : value.fields) trees.push_back(std::move(field));
  }
  // Stays 0 x 0 under 'bounds', the empty value read_scaling asks for.
  HostValue scaling = HostValue::matrix(0, 0, {});
  if (ensemble.scaling == FeatureScaling::rank) {
    std::vector<HostValue> fields;
    // Two entries per feature, in the order of the names given to record_column: values, then
    // shares.
    for (const FeatureScale& scale : ensemble.scales) {
      fields.push_back(HostValue::row(scale.values));
      fields.push_back(HostValue::row(scale.shares));
    }
    scaling = HostValue::record_column({"Values", "Shares"}, std::move(fields));
  }
  return HostValue::record_of({
      {"ClassNames", std::move(class_names)},
      {"PredictorNames", std::move(predictor_names)},
      {"NumFeatures", HostValue::scalar(static_cast<double>(d))},
      {"NumTrees", HostValue::scalar(static_cast<double>(ensemble.trees.size()))},
      {"FeatureScaling", HostValue::text_value(scaling_text(ensemble.scaling))},
      {"Scaling", std::move(scaling)},
      {"Bounds", HostValue::matrix(2, d, ensemble.bounds)},
      {"Shift", HostValue::text_value(shift_text(ensemble.shift))},
      {"Bootstrap", HostValue::flag(ensemble.bootstrap)},
      {"Seed", HostValue::scalar(ensemble.seed)},
      {"PenaltyChoice", HostValue::text_value(route_text(ensemble.route))},
      {"Mode", HostValue::scalar(ensemble.mode)},
      {"Penalty", HostValue::scalar(ensemble.penalty)},
      {"PenaltyWeight", HostValue::row(ensemble.penalty_weight)},
      {"LeafCost", HostValue::scalar(ensemble.leaf_cost)},
      {"MaxCuts", HostValue::row(ensemble.max_cuts)},
      {"MaxDepth", HostValue::scalar(ensemble.max_depth)},
      {"RowsDropped", HostValue::scalar(ensemble.rows_dropped)},
      {"ResubstitutionLoss", HostValue::scalar(ensemble.resubstitution_loss)},
      {"OOBError", HostValue::scalar(ensemble.oob_error)},
      {"Importance", HostValue::row(ensemble.importance)},
      {"Trees", HostValue::record_column(std::move(tree_fields), std::move(trees))},
  });
}

// Only tells an ensemble from other values by its Trees field; the contents are not checked until
// ensemble_from_value reads them.
bool is_ensemble_value(const HostValue& value) {
  return value.type == HostValue::Type::record && value.field("Trees") != nullptr;
}

// The reader lasts for this one expression, so the references it holds to value and function stay
// valid throughout.
Ensemble ensemble_from_value(const HostValue& value, const std::string& function) {
  return EnsembleReader(value, function).read();
}
