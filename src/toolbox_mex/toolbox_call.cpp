// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox_mex/toolbox_call.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/classify_on_team.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/worker_team.h"
#include "engine/point_set.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"
#include "host/interrupt.h"
#include "toolbox/call_limits.h"
#include "toolbox_mex/cv_arguments.h"
#include "platform/platform.h"
#include "toolbox/cv_grid.h"
#include "toolbox_mex/fit_arguments.h"
#include "toolbox/fold_assignment.h"
#include "toolbox_mex/host_arguments.h"
#include "toolbox_mex/toolbox_error.h"
#include "toolbox_mex/tree_struct.h"

namespace {

// Whatever the engine prints, on any channel, goes to the host's console;
// Ctrl-C stops the call.
void to_console(void*, Channel, const char* text) { mexPrintf("%s", text); }

Hooks console_hooks() {
  Hooks hooks;
  hooks.write = to_console;
  hooks.interrupted = [](void*) { return host_interrupt_pending(); };
  return hooks;
}

// A progress line is worth something only when it shows at once.
void flush_console() {
#ifdef HAVE_OCTAVE
  mexEvalString("fflush(stdout);");
#else
  mexEvalString("drawnow;");
#endif
}

std::string command_of(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || !mxIsChar(prhs[0]) || mxGetM(prhs[0]) != 1) {
    fail_argument("the first input must be the command 'fit', 'predict', 'folds' or 'cv'");
  }
  std::vector<char> text(mxGetN(prhs[0]) + 1, '\0');
  mxGetString(prhs[0], text.data(), text.size());
  return text.data();
}

void check_outputs(int nlhs, int most, const char* command) {
  if (nlhs > most) {
    fail_argument(std::string(command) + " returns at most " + std::to_string(most) +
                  (most == 1 ? " result" : " results"));
  }
}

void fit(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 1, "fit");
  FitProblem problem = read_fit_arguments(nrhs, prhs);
  const CallMemoryLimit limit = call_memory_limit();
  problem.request.memory_limit = limit.bytes;
  problem.request.memory_source = limit.source;
  const Settings settings = make_settings(problem.request, problem.classes.data(), problem.classes.size());
  LearningOptions options;
  options.threads = default_thread_count();
  const Tree tree = learn(settings, problem.points(), problem.max_cuts, problem.weights, console_hooks(), options);
  plhs[0] = tree_to_struct(tree, problem.request.dim, problem.request.nb_c);
}

// Points d x n, read in place; NaN is refused (classification clamps the
// rest into the cube).
PointSet read_points(const mxArray* array, int32_t dim) {
  const std::string name = "predict: X (input 3)";
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2) {
    fail_argument(name + " must be a real double d x n matrix");
  }
  if (mxGetM(array) != static_cast<std::size_t>(dim)) {
    fail_argument(name + " has " + std::to_string(mxGetM(array)) + " rows; the tree has " + std::to_string(dim) +
                  " features");
  }
  PointSet points{dim, mxGetN(array), nullptr, nullptr};
  if (points.size() == 0) return points;
  points.coords = mxGetPr(array);
  const std::size_t count = mxGetNumberOfElements(array);
  for (std::size_t k = 0; k < count; ++k) {
    if (std::isnan(points.coords[k])) {
      fail_argument(name + ", point " + std::to_string(k / static_cast<std::size_t>(dim) + 1) + ", feature " +
                    std::to_string(k % static_cast<std::size_t>(dim) + 1) + " is NaN");
    }
  }
  return points;
}

void predict(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 2, "predict");
  if (nrhs != 3) fail_argument("predict takes 2 arguments after 'predict': the tree and X");
  const CheckedTree checked = tree_from_struct(prhs[1]);
  const PointSet points = read_points(prhs[2], checked.dim);
  const std::size_t n = points.size();
  std::vector<int16_t> labels(n);
  std::vector<int32_t> leaves(n);
  const Hooks hooks = console_hooks();
  WorkerTeam team(default_thread_count());
  classify_points_on_team(checked.tree, points, labels.data(), leaves.data(), hooks, team);
  plhs[0] = mxCreateDoubleMatrix(1, n, mxREAL);
  double* label_out = mxGetPr(plhs[0]);
  for (std::size_t i = 0; i < n; ++i) label_out[i] = labels[i] < 0 ? -1.0 : labels[i] - 1.0;
  if (nlhs > 1) {
    plhs[1] = mxCreateDoubleMatrix(1, n, mxREAL);
    double* leaf_out = mxGetPr(plhs[1]);
    for (std::size_t i = 0; i < n; ++i) leaf_out[i] = leaves[i] + 1.0;
  }
}

void folds(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 1, "folds");
  const FoldRequest request = read_fold_arguments(nrhs, prhs);
  const std::vector<int32_t> fold = stratified_folds(request.classes, request.nb_c, request.nb_folds, request.seed);
  plhs[0] = mxCreateDoubleMatrix(1, fold.size(), mxREAL);
  double* out = mxGetPr(plhs[0]);
  for (std::size_t i = 0; i < fold.size(); ++i) out[i] = fold[i] + 1.0;
}

void print_progress(std::size_t done, std::size_t total, double seconds) {
  mexPrintf("zelkor_cv: %.0f of %.0f learnings done, %.0f s\n", static_cast<double>(done),
            static_cast<double>(total), seconds);
  flush_console();
}

void print_text(const std::string& text) { mexPrintf("%s", text.c_str()); }

// Every learning of the grid, on the pool's threads; this thread waits,
// prints and makes the results.
void cross_validate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 2, "cv");
  const CrossValidationRequest request = read_cv_arguments(nrhs, prhs);
  GridRunOptions options;
  options.threads = request.threads == 0 ? hardware_threads() : request.threads;
  if (request.verbose) options.progress = print_progress;
  options.engine_text = print_text;
  options.interrupted = [] { return host_interrupt_pending(); };
  const CallMemoryLimit limit = call_memory_limit();
  options.memory_limit = limit.bytes;
  options.memory_source = limit.source;
  const GridOutcome outcome = run_grid(request.data, request.grid, options);

  const std::size_t settings = request.grid.size();
  const auto folds = static_cast<std::size_t>(request.data.nb_folds);
  plhs[0] = mxCreateDoubleMatrix(settings, folds, mxREAL);
  double* error = mxGetPr(plhs[0]);
  for (std::size_t k = 0; k < settings * folds; ++k) error[k / folds + (k % folds) * settings] = outcome.fold_error[k];
  if (nlhs > 1) {
    plhs[1] = mxCreateDoubleMatrix(settings, folds, mxREAL);
    double* leaves = mxGetPr(plhs[1]);
    for (std::size_t k = 0; k < settings * folds; ++k) leaves[k / folds + (k % folds) * settings] = outcome.leaves[k];
  }
}

}  // namespace

void toolbox_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const std::string command = command_of(nrhs, prhs);
  if (command == "fit") {
    fit(nlhs, plhs, nrhs, prhs);
  } else if (command == "predict") {
    predict(nlhs, plhs, nrhs, prhs);
  } else if (command == "folds") {
    folds(nlhs, plhs, nrhs, prhs);
  } else if (command == "cv") {
    cross_validate(nlhs, plhs, nrhs, prhs);
  } else {
    fail_argument("unknown command '" + command + "'; the commands are 'fit', 'predict', 'folds' and 'cv'");
  }
}
