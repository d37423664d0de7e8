// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway/call_results.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "gateway/call_arguments.h"
#include "mex/console.h"
#include "toolbox/call_limits.h"

namespace {

void print_result_report(const Settings& settings, const Tree& tree, int32_t depth) {
  const TreeNode& root = tree.root();
  mexPrintf("1st cut direction: %d\n", static_cast<int>(root.cut_dir));
  mexPrintf("Nb of leaves: %d\n", static_cast<int>(root.nb_leaves));
  // "Total nb of exmp" on purpose: callers find the report's lines by their
  // text, so it stays as they know it.
  mexPrintf("Total nb of exmp: %d\n", static_cast<int>(tree.counts_of(0)[0]));
  mexPrintf("Contrast: %f\n", root.ctr);
  mexPrintf("Depth: %d\n", static_cast<int>(depth));
  for (int32_t c = 0; c <= settings.NB_C; ++c) {
    mexPrintf("NB_TRAIN[%d]=%d\n", static_cast<int>(c), static_cast<int>(settings.NB_TRAIN[static_cast<std::size_t>(c)]));
  }
}

// A result array the call made, destroyed unless it is handed to the host.
class Made {
 public:
  explicit Made(mxArray* array) : array_(array) {}
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    if (array_ != nullptr) mxDestroyArray(array_);
  }
  double* values() const { return mxGetPr(array_); }
  mxArray* release() {
    mxArray* array = array_;
    array_ = nullptr;
    return array;
  }

 private:
  mxArray* array_;
};

// Predictions on the caller's 0-based scale, internal class - 1, so a
// point no node labels comes back as -2; written by the workers that
// classify the points, straight into the array (made here, on the calling
// thread). A coordinate outside the cube counts as its nearest face.
void predict(const Classifier& classifier, const PointSet& points, double* out, const Hooks& hooks, WorkerTeam& team) {
  classify_points_on_team(
      classifier, points,
      [out](std::size_t first, const int16_t* labels, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out[first + i] = static_cast<double>(labels[i] - 1);
      },
      hooks, team);
}

mxArray* result_row(const std::vector<double>& values) {
  mxArray* array = mxCreateDoubleMatrix(1, values.size(), mxREAL);
  if (!values.empty()) std::memcpy(mxGetPr(array), values.data(), values.size() * sizeof(double));
  return array;
}

}  // namespace

void run_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Read at every call, so that a change in a running session takes effect.
  // One team for the whole call: its threads start once, when a part first
  // has work for them, and serve the checks, learning and classifying.
  WorkerTeam team(default_thread_count());
  const Call call = read_call(nlhs, nrhs, prhs, team);
  const Settings& settings = call.settings;
  // The engine's lines: the console is the host's, the streams the process's.
  const Hooks hooks = console_and_stream_hooks();

  const Tree tree = learn(settings, call.train(), call.max_cuts, call.weights, hooks, team);
  // What follows walks the tree: a large one in subtrees side by side.
  const TeamShare share(team);
  const int32_t depth = ::depth(tree, share.get());
  if (settings.exper_mode == 2) print_result_report(settings, tree, depth);

  // Only the slots the host offers: nlhs of them, and one when it asks
  // none. Points whose predictions nobody asked for are not classified.
  const int slots = std::min(std::max(nlhs, 1), 6);
  const std::size_t nb_test = slots > 1 ? call.test_count : 0;
  // The workers write every prediction, and so touch the arrays' memory
  // first, side by side.
  Made train_predictions(mxCreateUninitNumericMatrix(1, call.train_classes.size(), mxDOUBLE_CLASS, mxREAL));
  Made test_predictions(slots > 1 ? mxCreateUninitNumericMatrix(1, nb_test, mxDOUBLE_CLASS, mxREAL) : nullptr);
  TreeStatistics stats = compute_stats(tree, settings, share.get());
  {
    const Classifier classifier(tree, settings.DIM, call.train_classes.size() + nb_test, share.get());
    predict(classifier, call.train(), train_predictions.values(), hooks, team);
    if (nb_test > 0) predict(classifier, call.test(), test_predictions.values(), hooks, team);
  }
  if (settings.MODE == 3) stats.errors[0] = stats.volume_total;

  // Nothing below can fail: the host takes every array made.
  plhs[0] = train_predictions.release();
  if (slots > 1) plhs[1] = test_predictions.release();
  if (slots > 2) plhs[2] = result_row(stats.errors);
  if (slots > 3) plhs[3] = result_row(stats.penalties);
  if (slots > 4) plhs[4] = result_row({static_cast<double>(tree.root().nb_leaves)});
  if (slots > 5) plhs[5] = result_row({static_cast<double>(depth)});
}
