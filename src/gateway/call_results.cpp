#include "gateway/call_results.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gateway/call_arguments.h"
#include "engine/settings.h"
#include "engine/learn/optimal_tree.h"
#include "engine/tree/bin_pool.h"

namespace {

void print_progress(int32_t depth, int32_t dictionary_size) {
  mexPrintf("      depth: %2d dictionary size: %d\n", static_cast<int>(depth), static_cast<int>(dictionary_size));
}

void print_result_report(const Bin& root, int32_t depth) {
  const RunParameters& rp = run_parameters();
  mexPrintf("1st cut direction: %d\n", static_cast<int>(root.cut_dir));
  mexPrintf("Nb of leaves: %d\n", static_cast<int>(root.nb_leaves));
  mexPrintf("Total nb of exmp: %d\n", static_cast<int>(root.counts()[0]));
  mexPrintf("Contrast: %f\n", root.ctr);
  mexPrintf("Depth: %d\n", static_cast<int>(depth));
  for (int32_t c = 0; c <= rp.NB_C; ++c) {
    mexPrintf("NB_TRAIN[%d]=%d\n", static_cast<int>(c), static_cast<int>(rp.NB_TRAIN[static_cast<std::size_t>(c)]));
  }
}

// Predictions on the caller's 0-based scale: internal class - 1, so a point
// no bin labels comes back as -2.
std::vector<double> predict(const Bin& root, const PointSet& points) {
  std::vector<double> predictions(points.size());
  std::vector<uint16_t> resolution(static_cast<std::size_t>(points.dim));
  for (std::size_t i = 0; i < points.size(); ++i) {
    predictions[i] = static_cast<double>(root.classify(points.coord(i), resolution) - 1);
  }
  return predictions;
}

mxArray* result_row(const std::vector<double>& values) {
  mxArray* array = mxCreateDoubleMatrix(1, values.size(), mxREAL);
  if (!values.empty()) std::memcpy(mxGetPr(array), values.data(), values.size() * sizeof(double));
  return array;
}

}  // namespace

void run_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call = read_call(nlhs, nrhs, prhs);
  const RunParameters& rp = run_parameters();

  BinPool pool(rp.NB_C);
  Bin* root = build_optimal_tree(call.train, call.max_cuts, call.weights, pool, print_progress);
  const int32_t depth = root->depth();
  if (rp.exper_mode == 2) print_result_report(*root, depth);

  std::vector<std::vector<double>> results(6);
  results[0] = predict(*root, call.train);
  results[1] = predict(*root, call.test);
  std::vector<double>& errors = results[2];
  std::vector<double>& penalties = results[3];
  errors.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0.0);
  penalties.assign(static_cast<std::size_t>(rp.NB_C) + 1, 0.0);
  double volume_total = 0.0;
  root->compute_stats(errors.data(), penalties.data(), volume_total);
  if (rp.MODE == 3) errors[0] = volume_total;
  results[4] = {static_cast<double>(root->nb_leaves)};
  results[5] = {static_cast<double>(depth)};
  pool.release(root);

  // Only the slots the host offers: nlhs of them, and one when it asks none.
  const int slots = std::min(std::max(nlhs, 1), 6);
  for (int slot = 0; slot < slots; ++slot) plhs[slot] = result_row(results[static_cast<std::size_t>(slot)]);
}
