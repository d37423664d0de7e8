#include "gateway/call_arguments.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/failure.h"
#include "gateway/host_values.h"
#include "engine/rademacher_table.h"
#include "engine/settings.h"

namespace {

// Classes are held in 16 bits inside, so NB_C = label + 1 stays <= 32767.
constexpr int32_t kLargestLabel = 32766;
constexpr int32_t kLargestCuts = 16;
constexpr int kMostOutputs = 6;

const char* const kTrainingPoints = "Input 1 (training points)";
const char* const kTrainingLabels = "Input 2 (training labels)";
const char* const kTestPoints = "Input 3 (test points)";
const char* const kMaxCuts = "Input 4 (max_cuts)";
const char* const kMode = "Input 5 (MODE)";

std::string option_value(const char* key) { return std::string("The value of option \"") + key + "\""; }

std::string number_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

int32_t column_count(const mxArray* array, const char* what) {
  const std::size_t cols = mxGetN(array);
  if (cols >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail(std::string(what) + " has too many columns");
  }
  return static_cast<int32_t>(cols);
}

// Steps 5 and 6: NB_C and NB_TRAIN from the truncated labels.
std::vector<int32_t> read_labels(const mxArray* labels, int32_t nb_train) {
  RunParameters& rp = run_parameters();
  require_values(labels, static_cast<std::size_t>(nb_train), kTrainingLabels);
  const double* values = mxGetPr(labels);
  std::vector<int32_t> truncated(static_cast<std::size_t>(nb_train));
  rp.NB_C = 1;
  const auto label_name = [](int32_t i) { return std::string(kTrainingLabels) + ", label of example " + std::to_string(i); };
  for (int32_t i = 0; i < nb_train; ++i) {
    if (!truncates_to_int32(values[i])) fail_not_int32(label_name(i));
    const auto v = static_cast<int32_t>(values[i]);
    if (v > kLargestLabel) fail(label_name(i) + " is " + std::to_string(v) + "; labels must not exceed 32766");
    truncated[static_cast<std::size_t>(i)] = v;
    if (v + 1 > rp.NB_C) rp.NB_C = v + 1;
  }
  rp.NB_TRAIN.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0);
  rp.NB_TRAIN[0] = nb_train;
  for (int32_t v : truncated) {
    if (v >= 0) ++rp.NB_TRAIN[static_cast<std::size_t>(v) + 1];
  }
  return truncated;
}

// Step 8: classes, then the coordinates, which must lie in the closed cube.
PointSet read_training_points(const mxArray* points, const std::vector<int32_t>& labels) {
  const RunParameters& rp = run_parameters();
  PointSet set;
  set.dim = rp.DIM;
  set.labels.assign(labels.size(), -1);
  set.coords.resize(labels.size() * static_cast<std::size_t>(rp.DIM));
  const double* values = mxGetPr(points);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const int32_t label = labels[i] + 1;
    if (label < 1 || label > rp.NB_C) {
      mexPrintf("i = %d\n", static_cast<int>(i));
      mexPrintf("class = %d\n", static_cast<int>(label));
      fail("Train: Class out of bounds\n");
    }
    set.labels[i] = label;
    for (std::size_t d = 0; d < static_cast<std::size_t>(rp.DIM); ++d) {
      const double x = values[i * static_cast<std::size_t>(rp.DIM) + d];
      if (!(x >= 0.0 && x <= 1.0)) {
        fail(std::string(kTrainingPoints) + ": example " + std::to_string(i) + " has coordinate " + number_text(x) +
             " in dimension " + std::to_string(d) + "; training coordinates must lie in [0, 1]");
      }
      set.coords[i * static_cast<std::size_t>(rp.DIM) + d] = x;
    }
  }
  return set;
}

// Step 9: test coordinates outside the cube count as the nearest face.
PointSet read_test_points(const mxArray* points, int32_t nb_test) {
  const RunParameters& rp = run_parameters();
  PointSet set;
  set.dim = rp.DIM;
  set.labels.assign(static_cast<std::size_t>(nb_test), -1);
  set.coords.resize(static_cast<std::size_t>(nb_test) * static_cast<std::size_t>(rp.DIM));
  const double* values = mxGetPr(points);
  for (std::size_t k = 0; k < set.coords.size(); ++k) {
    const double x = values[k];
    if (std::isnan(x)) {
      fail(std::string(kTestPoints) + ": example " + std::to_string(k / static_cast<std::size_t>(rp.DIM)) +
           " has a NaN coordinate in dimension " + std::to_string(k % static_cast<std::size_t>(rp.DIM)));
    }
    set.coords[k] = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  }
  return set;
}

uint16_t cut_limit(double value, std::size_t entry) {
  const std::string what = std::string(kMaxCuts) + ", entry " + std::to_string(entry);
  const int32_t cuts = truncate_to_int32(value, what);
  if (cuts < 0 || cuts > kLargestCuts) {
    fail(what + " is " + std::to_string(cuts) + "; cut limits must lie in 0..16");
  }
  return static_cast<uint16_t>(cuts);
}

// Steps 10 and 11.
std::vector<uint16_t> read_max_cuts(const mxArray* array) {
  const RunParameters& rp = run_parameters();
  require_real_double(array, kMaxCuts);
  if (mxGetM(array) > 1) fail("max_cuts must be a row vector");
  std::vector<uint16_t> max_cuts(static_cast<std::size_t>(rp.DIM));
  if (mxGetN(array) == 1) {
    const uint16_t cuts = cut_limit(first_value(array, kMaxCuts), 0);
    for (uint16_t& entry : max_cuts) entry = cuts;
  } else if (mxGetN(array) != static_cast<std::size_t>(rp.DIM)) {
    fail("max_cuts invalid");
  } else {
    require_values(array, max_cuts.size(), kMaxCuts);
    for (std::size_t d = 0; d < max_cuts.size(); ++d) max_cuts[d] = cut_limit(mxGetPr(array)[d], d);
  }
  return max_cuts;
}

void read_pen_wt(const mxArray* value) {
  RunParameters& rp = run_parameters();
  const std::string what = option_value("pen_wt");
  if (rp.PENALTY == 0) fail("Please define penalty before pen_wt");
  if (rp.PENALTY == 1) {
    require_real_double(value, what);
    if (mxGetN(value) > 1) {
      std::fputs("Warning: only one weight needed for constant penalty\n", stdout);
      std::fflush(stdout);
    }
    rp.cst_pen = rp.EMPTY_PEN = first_value(value, what);
  } else if (rp.PENALTY >= 2 && rp.PENALTY <= 4) {
    require_real_double(value, what);
    const auto nb_c = static_cast<std::size_t>(rp.NB_C);
    if (mxGetN(value) == nb_c) {
      require_values(value, nb_c, what);
      rp.pen_wt.assign(mxGetPr(value), mxGetPr(value) + nb_c);
    } else if (mxGetN(value) == 1) {
      rp.pen_wt.assign(nb_c, first_value(value, what));
    } else {
      fail("Number of penalty weights must be 1 or number of classes");
    }
  } else {
    fail("PENALTY variable invalid");
  }
}

// Step 13: the name/value pairs, left to right; returns whether "costs" was
// among them (its values then in weights).
bool read_options(int nrhs, const mxArray* prhs[], int32_t nb_train, std::vector<double>& weights) {
  RunParameters& rp = run_parameters();
  bool costs_given = false;
  for (int k = 5; k + 1 < nrhs; k += 2) {
    const mxArray* name = prhs[k];
    const mxArray* value = prhs[k + 1];
    if (!mxIsChar(name)) fail("Even inputs from the 6th onward must be strings");
    std::vector<char> text(mxGetN(name) + 1, '\0');
    mxGetString(name, text.data(), text.size());
    const std::string key(text.data());

    if (key == "cst_pen") {
      rp.cst_pen = first_value(value, option_value("cst_pen"));
    } else if (key == "pen_wt") {
      read_pen_wt(value);
    } else if (key == "expermode") {
      const std::string what = option_value("expermode");
      rp.exper_mode = truncate_to_int32(first_value(value, what), what);
    } else if (key == "penalty") {
      const std::string what = option_value("penalty");
      rp.PENALTY = truncate_to_int32(first_value(value, what), what);
      if (rp.PENALTY == 4 && rp.MODE != 3) fail("PENALTY = 4 only valid when MODE == 3");
    } else if (key == "costs") {
      const std::string what = option_value("costs");
      require_real_double(value, what);
      if (mxGetN(value) != static_cast<std::size_t>(nb_train)) {
        fail("Number of costs must equal number of training examples");
      }
      require_values(value, static_cast<std::size_t>(nb_train), what);
      weights.assign(mxGetPr(value), mxGetPr(value) + nb_train);
      costs_given = true;
    } else {
      fail("Unknown Parameter");
    }
  }
  if (rp.PENALTY >= 2 && rp.PENALTY <= 4 && rp.pen_wt.empty()) {
    fail("penalty " + std::to_string(rp.PENALTY) +
         " needs penalty weights: give \"pen_wt\" (after \"penalty\") with 1 or NB_C values");
  }
  return costs_given;
}

void print_parameter_report(int32_t nb_test) {
  const RunParameters& rp = run_parameters();
  mexPrintf("\n");
  mexPrintf("DIM: %i\n", static_cast<int>(rp.DIM));
  mexPrintf("NB_C: %i\n", static_cast<int>(rp.NB_C));
  mexPrintf("EMPTY_PEN: %2.3f\n", rp.EMPTY_PEN);
  mexPrintf("nb_train: %d\n", static_cast<int>(rp.NB_TRAIN[0]));
  mexPrintf("nb_test: %d\n", static_cast<int>(nb_test));
  mexPrintf("Paramter List:\n");
  mexPrintf("penalty: %d\n", static_cast<int>(rp.PENALTY));
  if (rp.PENALTY == 1 && rp.MODE == 1) mexPrintf("penalty weight: %2.3f\n", rp.cst_pen);
  if (rp.PENALTY == 2 && rp.MODE == 2) {
    for (double w : rp.pen_wt) mexPrintf("penalty weight: %2.3f\n", w);
  }
  mexPrintf("exper_mode: %d\n", static_cast<int>(rp.exper_mode));
}

}  // namespace

Call read_call(int nlhs, int nrhs, const mxArray* prhs[]) {
  RunParameters& rp = run_parameters();
  rp.reset();
  if (nrhs < 5) fail("At least 5 input arguments required");
  if (nrhs % 2 == 0) fail("Must have odd number of inputs");
  if (nlhs > kMostOutputs) fail("Too many output arguments: zelkor_core returns at most 6 results");

  require_real_double(prhs[0], kTrainingPoints);
  require_real_double(prhs[2], kTestPoints);
  if (mxGetM(prhs[0]) >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail(std::string(kTrainingPoints) + " has too many rows");
  }
  rp.DIM = static_cast<int32_t>(mxGetM(prhs[0]));
  if (mxGetM(prhs[2]) != mxGetM(prhs[0])) fail("Train and test dimensions disagree\n");
  const int32_t nb_train = column_count(prhs[0], kTrainingPoints);

  Call call;
  const std::vector<int32_t> labels = read_labels(prhs[1], nb_train);
  const int32_t nb_test = column_count(prhs[2], kTestPoints);
  call.train = read_training_points(prhs[0], labels);
  call.test = read_test_points(prhs[2], nb_test);

  call.max_cuts = read_max_cuts(prhs[3]);
  for (uint16_t cuts : call.max_cuts) call.total_cuts += cuts;
  rp.MODE = truncate_to_int32(first_value(prhs[4], kMode), kMode);

  const bool costs_given = read_options(nrhs, prhs, nb_train, call.weights);
  if (!costs_given) call.weights.assign(static_cast<std::size_t>(nb_train), 1.0 / nb_train);
  if (rp.PENALTY == 3) build_rademacher_table();
  if (rp.exper_mode == 2) print_parameter_report(nb_test);
  if (call.total_cuts > 25 && rp.exper_mode == 2) mexPrintf("WARNING: total nb of cut dims > 25 !\n");
  if (nb_train == 0) {
    fail(std::string(kTrainingPoints) + " has no columns: learning needs at least one training point");
  }
  return call;
}
