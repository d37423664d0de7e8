/*
 * Serves one call from the host: the first input is a command word that sends the rest to fitting
 * or to prediction. Fitting reads its inputs into a problem, learns a tree and returns it as a
 * struct; prediction turns such a struct back into a tree and classifies each column of X. A bad
 * input leaves through fail_argument, which does not return, so each check stands before the code
 * that relies on it.
 */
#include "toolbox/toolbox_call.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/learn/optimal_tree.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"
#include "toolbox/fit_arguments.h"
#include "toolbox/host_arguments.h"
#include "toolbox/toolbox_error.h"
#include "toolbox/tree_struct.h"

namespace {

// Whatever the engine prints, on any channel, goes to the host's console.
void to_console(void*, Channel, const char* text) { mexPrintf("%s", text); }

std::string command_of(int nrhs, const mxArray* prhs[]) {
  // The count comes first because prhs[0] exists only when there is an input. The one-row test
  // also refuses a 0 x 0 empty text.
  if (nrhs < 1 || !mxIsChar(prhs[0]) || mxGetM(prhs[0]) != 1) {
    fail_argument("the first input must be the command 'fit' or 'predict'");
  }
  // One character more than the text, for the terminator mxGetString writes.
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
  const FitProblem problem = read_fit_arguments(nrhs, prhs);
  const Settings settings = make_settings(problem.request, problem.classes.data(), problem.classes.size());
  Hooks hooks;
  hooks.write = to_console;
  const Tree tree = learn(settings, problem.points(), problem.max_cuts, problem.weights, hooks);
  plhs[0] = tree_to_struct(tree, problem.request.dim);
}

// Points d x n, clamped into the cube; NaN is refused.
std::vector<double> read_points(const mxArray* array, int32_t dim) {
  const std::string name = "predict: X (input 3)";
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2) {
    fail_argument(name + " must be a real double d x n matrix");
  }
  if (mxGetM(array) != static_cast<std::size_t>(dim)) {
    fail_argument(name + " has " + std::to_string(mxGetM(array)) + " rows; the tree has " + std::to_string(dim) +
                  " features");
  }
  std::vector<double> coords(mxGetNumberOfElements(array));
  // An empty X has no values to read, and the loop below then has no turns.
  const double* values = coords.empty() ? nullptr : mxGetPr(array);
  for (std::size_t k = 0; k < coords.size(); ++k) {
    const double x = values[k];
    // NaN must be caught before the clamp, whose comparisons are false for it and would let it
    // through. With dim 3, k = 7 is reported as point 3, feature 2.
    if (std::isnan(x)) {
      fail_argument(name + ", point " + std::to_string(k / static_cast<std::size_t>(dim) + 1) + ", feature " +
                    std::to_string(k % static_cast<std::size_t>(dim) + 1) + " is NaN");
    }
    coords[k] = std::min(std::max(x, 0.0), 1.0);
  }
  return coords;
}

void predict(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  check_outputs(nlhs, 2, "predict");
  if (nrhs != 3) fail_argument("predict takes 2 arguments after 'predict': the tree and X");
  const CheckedTree checked = tree_from_struct(prhs[1]);
  const auto dim = static_cast<std::size_t>(checked.dim);
  const std::vector<double> coords = read_points(prhs[2], checked.dim);
  const std::size_t n = coords.size() / dim;
  mxArray* labels = mxCreateDoubleMatrix(1, n, mxREAL);
  plhs[0] = labels;
  // Made even when not asked for, so the loop can fill it without a test; it is either handed over
  // in plhs[1] or destroyed at the end.
  mxArray* leaves = mxCreateDoubleMatrix(1, n, mxREAL);
  if (nlhs > 1) plhs[1] = leaves;
  std::vector<uint16_t> resolution(dim);
  double* label_out = mxGetPr(labels);
  double* leaf_out = mxGetPr(leaves);
  for (std::size_t i = 0; i < n; ++i) {
    const Classification answer = classify(checked.tree, coords.data() + i * dim, resolution);
    // Labels move down by one: 1 becomes 0, while 0 and any negative label both become -1.
    label_out[i] = answer.label < 0 ? -1.0 : answer.label - 1.0;
    leaf_out[i] = answer.leaf + 1.0;
  }
  if (nlhs < 2) mxDestroyArray(leaves);
}

}  // namespace

void toolbox_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const std::string command = command_of(nrhs, prhs);
  if (command == "fit") {
    fit(nlhs, plhs, nrhs, prhs);
  } else if (command == "predict") {
    predict(nlhs, plhs, nrhs, prhs);
  } else {
    fail_argument("unknown command '" + command + "'; the commands are 'fit' and 'predict'");
  }
}
