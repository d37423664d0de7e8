// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway/call_arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "gateway/host_values.h"
#include "toolbox/call_limits.h"

namespace {

// Classes are held in 16 bits inside, so NB_C = label + 1 stays <= 32767.
constexpr int32_t kLargestLabel = 32766;
// The message in cut_limit spells its range out as 0..16, so a change to this bound has to be
// carried there by hand.
constexpr int32_t kLargestCuts = kMostCutsPerDimension;
// run_call caps its result slots with a literal 6 of its own, and the message in read_call names 6
// too, so the three have to change together.
constexpr int kMostOutputs = 6;

// These names count inputs from 1, as the caller does, while prhs counts from 0: "Input 4" is
// prhs[3].
const char* const kTrainingPoints = "Input 1 (training points)";
const char* const kTrainingLabels = "Input 2 (training labels)";
const char* const kTestPoints = "Input 3 (test points)";
const char* const kMaxCuts = "Input 4 (max_cuts)";
const char* const kMode = "Input 5 (MODE)";

std::string option_value(const char* key) { return std::string("The value of option \"") + key + "\""; }

// Option values that enter every cost: NaN or an infinity would make every
// comparison of costs false, and the tree meaningless.
void require_finite(const double* values, std::size_t count, const std::string& what) {
  // Stops at the first bad value. Entries are named from 1, unlike examples and dimensions, which
  // the other messages count from 0: NaN in values[1] of three is reported as entry 2. A single
  // value gets no entry number.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) continue;
    const std::string entry = count == 1 ? "" : ", entry " + std::to_string(i + 1) + ",";
    fail(what + entry + " is " + (std::isnan(values[i]) ? "NaN" : values[i] > 0 ? "Inf" : "-Inf") +
         "; it must be finite");
  }
}

double finite_first_value(const mxArray* array, const std::string& what) {
  const double value = first_value(array, what);
  require_finite(&value, 1, what);
  return value;
}

// Seventeen significant digits tell any two doubles apart. A coordinate just above 1 prints as
// 1.0000000000000002; with fewer digits the message would say that 1 lies outside [0, 1].
std::string number_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Refusing the largest int32_t itself keeps the result at 2147483646 or less, so the cast is exact
// and one more than the count still fits in 32 bits.
int32_t column_count(const mxArray* array, const char* what) {
  const std::size_t cols = mxGetN(array);
  if (cols >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail(std::string(what) + " has too many columns");
  }
  return static_cast<int32_t>(cols);
}

// Whether a label reads as one of 0..32766 once truncated: false for NaN.
bool plain_label(double value) { return value > -2147483649.0 && value < kLargestLabel + 1.0; }

// The blocks of count points that are checked side by side on the team.
int32_t block_count(const WorkerTeam& team, std::size_t count) { return task_count(team, count, 1 << 16); }

// Whether check(block, begin, end) holds on every block of 0..count.
template <class Check>
bool holds_on_every_block(WorkerTeam& team, std::size_t count, const Check& check) {
  // Uses the same block_count as the callers, who size their per-block arrays with it and index
  // them by the block number passed to check. Block b covers the points from task_begin of b up to
  // task_begin of b + 1.
  const int32_t blocks = block_count(team, count);
  // One byte per block, so that workers write to separate objects. A std::vector<bool> would pack
  // neighbouring flags into one word, and setting them from several threads would be a data race.
  std::vector<uint8_t> held(static_cast<std::size_t>(blocks), 0);
  team.run(blocks, [&](int32_t b, int32_t) {
    held[static_cast<std::size_t>(b)] = check(b, task_begin(count, blocks, b), task_begin(count, blocks, b + 1)) ? 1 : 0;
  });
  return std::all_of(held.begin(), held.end(), [](uint8_t h) { return h == 1; });
}

// Whether every value lies in [0, 1]; NaN does not.
bool all_in_cube(const double* values, std::size_t begin, std::size_t end) {
  bool inside = true;
  // Results are gathered without an early exit, which leaves a simple loop that a compiler can
  // vectorise. The caller finds the offending value in a second, ordered pass.
  for (std::size_t k = begin; k < end; ++k) inside &= values[k] >= 0.0 && values[k] <= 1.0;
  return inside;
}

bool no_nan(const double* values, std::size_t begin, std::size_t end) {
  bool nan = false;
  // NaN is the one value that differs from itself, so infinities pass. The test relies on IEEE
  // comparisons: compiler options that assume there are no NaNs could remove it.
  for (std::size_t k = begin; k < end; ++k) nan |= values[k] != values[k];
  return !nan;
}

// Steps 5 and 6: NB_C from the truncated labels, kept as classes (label +
// 1) for step 8. Converted in blocks on the team; labels that fail are
// read again in order, for the first failure's message.
void read_labels(SettingsRequest& request, const mxArray* labels, int32_t nb_train, Call& call, WorkerTeam& team) {
  // Has to come before mxGetPr is read below. Labels beyond the number of training points are
  // accepted and ignored.
  require_values(labels, static_cast<std::size_t>(nb_train), kTrainingLabels);
  const double* values = mxGetPr(labels);
  const auto count = static_cast<std::size_t>(nb_train);
  call.train_classes.resize(count);
  int32_t* classes = call.train_classes.data();
  std::vector<int32_t> largest(static_cast<std::size_t>(block_count(team, count)), -1);
  const bool plain = holds_on_every_block(team, count, [&](int32_t block, std::size_t begin, std::size_t end) {
    bool all_plain = true;
    int32_t most = -1;
    for (std::size_t i = begin; i < end; ++i) {
      const double value = values[i];
      // Negative labels within the 32-bit range pass here too. They become classes below 1, which
      // read_training_points refuses with its own message. A label of -0.5 truncates to 0 and so
      // gives class 1.
      all_plain &= plain_label(value);
      // The cast happens only after the range test, because converting NaN or an out-of-range
      // double to int32_t is undefined. The 0 put in its place is never used for learning, since
      // all_plain is then false and the call fails.
      const auto v = plain_label(value) ? static_cast<int32_t>(value) : 0;
      classes[i] = v + 1;
      most = std::max(most, v);
    }
    largest[static_cast<std::size_t>(block)] = most;
    return all_plain;
  });
  if (!plain) {
    for (int32_t i = 0; i < nb_train; ++i) {
      const double value = values[i];
      if (plain_label(value)) continue;
      const std::string name = std::string(kTrainingLabels) + ", label of example " + std::to_string(i);
      // Two different messages: NaN, infinities and numbers beyond 32 bits are not integers at
      // all, while 40000 is one but exceeds the limit. 32766.9 never gets here, as it truncates to
      // 32766.
      if (!truncates_to_int32(value)) fail_not_int32(name);
      fail(name + " is " + std::to_string(static_cast<int32_t>(value)) + "; labels must not exceed 32766");
    }
  }
  // Labels 0, 2, 2 have a largest of 2, so NB_C is 3 and class 2 simply has no points. If every
  // label is negative, largest stays -1 and NB_C is raised from 0 to 1.
  request.nb_c = std::max(1, *std::max_element(largest.begin(), largest.end()) + 1);
}

// Step 8: classes, then the coordinates, which must lie in the closed cube.
// Checked in bulk first, with each class's points counted block by block;
// a call that fails is checked again point by point, for the first failure
// in order. The totals: [0] every point, [c] those of class c.
std::vector<int32_t> read_training_points(const SettingsRequest& request, const mxArray* points, Call& call,
                                          WorkerTeam& team) {
  const auto dim = static_cast<std::size_t>(request.dim);
  const std::size_t count = call.train_classes.size();
  const double* values = mxGetPr(points);
  const int32_t* classes = call.train_classes.data();
  call.train_coords = values;
  const auto totals_size = static_cast<std::size_t>(request.nb_c) + 1;
  std::vector<std::vector<int32_t>> block_totals(static_cast<std::size_t>(block_count(team, count)));
  const bool sound = holds_on_every_block(team, count, [&](int32_t block, std::size_t begin, std::size_t end) {
    // Each block counts into its own vector, so the workers need no lock. A block that returns
    // early leaves partial counts, which are not read because sound is then false.
    std::vector<int32_t>& totals = block_totals[static_cast<std::size_t>(block)];
    totals.assign(totals_size, 0);
    for (std::size_t i = begin; i < end; ++i) {
      const int32_t c = classes[i];
      // Must precede the increment: classes made from negative labels are zero or less and would
      // index outside totals.
      if (c < 1 || c > request.nb_c) return false;
      ++totals[static_cast<std::size_t>(c)];
    }
    // Points lie one after another, dim values each: with dim 3, points 2 up to 5 occupy values 6
    // up to 15.
    return all_in_cube(values, begin * dim, end * dim);
  });
  if (sound) {
    // Integer sums come out the same however the points were split, so the totals don't depend on
    // the number of threads.
    std::vector<int32_t> totals(totals_size, 0);
    totals[0] = static_cast<int32_t>(count);
    for (const std::vector<int32_t>& block : block_totals) {
      for (std::size_t c = 1; c < totals_size; ++c) totals[c] += block[c];
    }
    return totals;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t label = call.train_classes[i];
    // The class is tested before the coordinates of the same point, so a point with both wrong is
    // reported for its class.
    if (label < 1 || label > request.nb_c) {
      mexPrintf("i = %d\n", static_cast<int>(i));
      mexPrintf("class = %d\n", static_cast<int>(label));
      fail("Train: Class out of bounds\n");
    }
    for (std::size_t d = 0; d < dim; ++d) {
      const double x = values[i * dim + d];
      // Written as a negated range so that NaN, which fails both comparisons, is reported as well.
      if (!(x >= 0.0 && x <= 1.0)) {
        fail(std::string(kTrainingPoints) + ": example " + std::to_string(i) + " has coordinate " + number_text(x) +
             " in dimension " + std::to_string(d) + "; training coordinates must lie in [0, 1]");
      }
    }
  }
  // Reached only if the bulk check and this loop disagree, so a change to the rule in one has to
  // be made in the other.
  fail_internal("a training point failed its check in bulk but not alone");
}

// Step 9: test coordinates outside the cube count as the nearest face.
void read_test_points(const SettingsRequest& request, const mxArray* points, int32_t nb_test, Call& call,
                      WorkerTeam& team) {
  const auto dim = static_cast<std::size_t>(request.dim);
  call.test_count = static_cast<std::size_t>(nb_test);
  const double* values = mxGetPr(points);
  call.test_coords = values;
  const bool sound = holds_on_every_block(team, call.test_count, [&](int32_t, std::size_t begin, std::size_t end) {
    return no_nan(values, begin * dim, end * dim);
  });
  if (sound) return;
  // Walks the values in storage order and recovers the position from k: with dim 3, k = 7 is
  // example 2, dimension 1.
  for (std::size_t k = 0; k < call.test_count * dim; ++k) {
    const double x = values[k];
    if (std::isnan(x)) {
      fail(std::string(kTestPoints) + ": example " + std::to_string(k / dim) + " has a NaN coordinate in dimension " +
           std::to_string(k % dim));
    }
  }
}

uint16_t cut_limit(double value, std::size_t entry) {
  const std::string what = std::string(kMaxCuts) + ", entry " + std::to_string(entry);
  // Truncation comes before the range test, so 3.9 counts as 3 and -0.5 as 0. The test in turn
  // makes the narrowing to 16 bits exact.
  const int32_t cuts = truncate_to_int32(value, what);
  if (cuts < 0 || cuts > kLargestCuts) {
    fail(what + " is " + std::to_string(cuts) + "; cut limits must lie in 0..16");
  }
  return static_cast<uint16_t>(cuts);
}

// Steps 10 and 11.
std::vector<uint16_t> read_max_cuts(const SettingsRequest& request, const mxArray* array) {
  require_real_double(array, kMaxCuts);
  if (mxGetM(array) > 1) fail("max_cuts must be a row vector");
  std::vector<uint16_t> max_cuts(static_cast<std::size_t>(request.dim));
  // A single value applies to every dimension. With DIM = 1 this branch is taken as well and gives
  // the same result as the last one.
  if (mxGetN(array) == 1) {
    const uint16_t cuts = cut_limit(first_value(array, kMaxCuts), 0);
    for (uint16_t& entry : max_cuts) entry = cuts;
  } else if (mxGetN(array) != max_cuts.size()) {
    fail("max_cuts invalid");
  } else {
    // Matching columns don't prove there are values: an array of 0 rows and DIM columns gets this
    // far and is stopped here.
    require_values(array, max_cuts.size(), kMaxCuts);
    for (std::size_t d = 0; d < max_cuts.size(); ++d) max_cuts[d] = cut_limit(mxGetPr(array)[d], d);
  }
  return max_cuts;
}

void read_pen_wt(SettingsRequest& request, const mxArray* value) {
  const std::string what = option_value("pen_wt");
  // Options are read left to right and the meaning of pen_wt depends on the penalty, so "penalty"
  // must come earlier in the list. An explicit penalty of 0 is treated as not given.
  if (request.penalty == 0) fail("Please define penalty before pen_wt");
  if (request.penalty == 1) {
    require_real_double(value, what);
    if (mxGetN(value) > 1) {
      std::fputs("Warning: only one weight needed for constant penalty\n", stdout);
      std::fflush(stdout);
    }
    // Sets both constants; a "cst_pen" later in the list then replaces cst_pen alone and leaves
    // empty_pen as set here.
    request.cst_pen = request.empty_pen = finite_first_value(value, what);
  } else if (request.penalty >= 2 && request.penalty <= 4) {
    require_real_double(value, what);
    const auto nb_c = static_cast<std::size_t>(request.nb_c);
    // Keeps either NB_C weights or just one, and a single weight is not expanded here. NB_C comes
    // from the labels, which read_call has read before the options.
    if (mxGetN(value) == nb_c) {
      require_values(value, nb_c, what);
      require_finite(mxGetPr(value), nb_c, what);
      request.pen_wt.assign(mxGetPr(value), mxGetPr(value) + nb_c);
    } else if (mxGetN(value) == 1) {
      request.pen_wt.assign(1, finite_first_value(value, what));
    } else {
      fail("Number of penalty weights must be 1 or number of classes");
    }
  } else {
    fail("PENALTY variable invalid");
  }
}

// Step 13: the name/value pairs, left to right; returns the values of the
// last "costs" among them, read in place, or null.
const double* read_options(SettingsRequest& request, int nrhs, const mxArray* prhs[], int32_t nb_train) {
  const double* costs = nullptr;
  // Pairs start at the 6th input, prhs[5]. With 9 inputs they are prhs[5], prhs[6] and prhs[7],
  // prhs[8]; read_call has refused even counts, so no name is left without a value.
  for (int k = 5; k + 1 < nrhs; k += 2) {
    const mxArray* name = prhs[k];
    const mxArray* value = prhs[k + 1];
    if (!mxIsChar(name)) fail("Even inputs from the 6th onward must be strings");
    // Matched whole: every character counts, a NUL among them.
    const std::size_t length = mxGetNumberOfElements(name);
    // The extra character is room for the terminating NUL that mxGetString writes.
    std::vector<char> text(length + 1, '\0');
    mxGetString(name, text.data(), text.size());
    const std::string key(text.data(), length);

    if (key == "cst_pen") {
      request.cst_pen = finite_first_value(value, option_value("cst_pen"));
    } else if (key == "pen_wt") {
      read_pen_wt(request, value);
    } else if (key == "expermode") {
      const std::string what = option_value("expermode");
      request.exper_mode = truncate_to_int32(first_value(value, what), what);
    } else if (key == "penalty") {
      const std::string what = option_value("penalty");
      request.penalty = truncate_to_int32(first_value(value, what), what);
      // Needs request.mode, which read_call sets before it reads the options.
      if (request.penalty == 4 && request.mode != 3) fail("PENALTY = 4 only valid when MODE == 3");
    } else if (key == "costs") {
      const std::string what = option_value("costs");
      require_real_double(value, what);
      if (mxGetN(value) != static_cast<std::size_t>(nb_train)) {
        fail("Number of costs must equal number of training examples");
      }
      require_values(value, static_cast<std::size_t>(nb_train), what);
      require_finite(mxGetPr(value), static_cast<std::size_t>(nb_train), what);
      costs = mxGetPr(value);
    } else {
      fail("Unknown Parameter");
    }
  }
  // Tested once all pairs are read, because "pen_wt" may only follow "penalty" and is still absent
  // when that option is handled.
  if (request.penalty >= 2 && request.penalty <= 4 && request.pen_wt.empty()) {
    fail("penalty " + std::to_string(request.penalty) +
         " needs penalty weights: give \"pen_wt\" (after \"penalty\") with 1 or NB_C values");
  }
  return costs;
}

void print_parameter_report(const Settings& settings, int32_t nb_test) {
  mexPrintf("\n");
  mexPrintf("DIM: %i\n", static_cast<int>(settings.DIM));
  mexPrintf("NB_C: %i\n", static_cast<int>(settings.NB_C));
  mexPrintf("EMPTY_PEN: %2.3f\n", settings.EMPTY_PEN);
  mexPrintf("nb_train: %d\n", static_cast<int>(settings.NB_TRAIN[0]));
  mexPrintf("nb_test: %d\n", static_cast<int>(nb_test));
  // "Paramter" is misspelt on purpose: callers find the report's lines by
  // their text, so it stays as they know it.
  mexPrintf("Paramter List:\n");
  mexPrintf("penalty: %d\n", static_cast<int>(settings.PENALTY));
  // Weights are printed only when penalty and mode are both 1 or both 2; other combinations print
  // none.
  if (settings.PENALTY == 1 && settings.MODE == 1) mexPrintf("penalty weight: %2.3f\n", settings.cst_pen);
  if (settings.PENALTY == 2 && settings.MODE == 2) {
    for (double w : settings.pen_wt) mexPrintf("penalty weight: %2.3f\n", w);
  }
  mexPrintf("exper_mode: %d\n", static_cast<int>(settings.exper_mode));
}

}  // namespace

// The order of the steps decides which message a call with several bad inputs gets, and later
// steps use earlier results: the labels give NB_C and the classes that the point check counts, and
// MODE must be known before the options. The returned Call points into the host's arrays, so it
// must not outlive them.
Call read_call(int nlhs, int nrhs, const mxArray* prhs[], WorkerTeam& team) {
  if (nrhs < 5) fail("At least 5 input arguments required");
  // Five fixed inputs plus whole name/value pairs always make an odd count.
  if (nrhs % 2 == 0) fail("Must have odd number of inputs");
  if (nlhs > kMostOutputs) fail("Too many output arguments: zelkor_core returns at most 6 results");

  require_real_double(prhs[0], kTrainingPoints);
  require_real_double(prhs[2], kTestPoints);
  if (mxGetM(prhs[0]) >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail(std::string(kTrainingPoints) + " has too many rows");
  }
  SettingsRequest request;
  request.dim = static_cast<int32_t>(mxGetM(prhs[0]));
  if (mxGetM(prhs[2]) != mxGetM(prhs[0])) fail("Train and test dimensions disagree\n");
  const int32_t nb_train = column_count(prhs[0], kTrainingPoints);

  Call call;
  read_labels(request, prhs[1], nb_train, call, team);
  const int32_t nb_test = column_count(prhs[2], kTestPoints);
  std::vector<int32_t> class_totals = read_training_points(request, prhs[0], call, team);
  read_test_points(request, prhs[2], nb_test, call, team);

  call.max_cuts = read_max_cuts(request, prhs[3]);
  request.mode = truncate_to_int32(first_value(prhs[4], kMode), kMode);

  const double* costs = read_options(request, nrhs, prhs, nb_train);
  const auto count = static_cast<std::size_t>(nb_train);
  call.weights = costs != nullptr ? PointWeights(costs, count) : PointWeights::equal(count);
  // The class totals are moved into the settings, so class_totals must not be read after this.
  call.settings = make_settings(request, std::move(class_totals));
  if (request.exper_mode == 2) print_parameter_report(call.settings, nb_test);
  if (total_cuts(call.max_cuts) > 25 && request.exper_mode == 2) mexPrintf("WARNING: total nb of cut dims > 25 !\n");
  // Tested this late, a call without training points still gets the messages of all the checks
  // above, and the report if it asked for one.
  if (nb_train == 0) {
    fail(std::string(kTrainingPoints) + " has no columns: learning needs at least one training point");
  }
  const CallMemoryLimit limit = call_memory_limit();
  call.settings.memory_limit = limit.bytes;
  call.settings.memory_source = limit.source;
  return call;
}

