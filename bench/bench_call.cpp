// SPDX-License-Identifier: GPL-3.0-or-later
// The whole zelkor_core call against learning alone, on a benchmark case:
// how much of a call goes to reading the inputs, to learning and to the
// rest: the depth and statistics of the tree ("measure"), classifying the
// training and test points, and the result arrays (what is left of the
// call). The call runs through mexFunction on the standalone host, with
// the training points as test points too, and every part on the threads
// ZELKOR_THREADS names (every core when it is unset), as the call.
//
//   bench_call --case NAME [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "engine/learn/classify_on_team.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/worker_team.h"
#include "gateway/call_arguments.h"
#include "host.h"
#include "toolbox/call_limits.h"
#include "synthetic_data.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const BenchCase& bench, int runs) {
  SyntheticSpec spec;
  spec.n = bench.n;
  spec.dim = static_cast<int32_t>(bench.max_cuts.size());
  spec.seed = kBenchSeed;
  const SyntheticPoints points = make_synthetic_points(spec);
  std::vector<double> labels(points.size());
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = points.labels[i] - 1;
  std::vector<double> cuts(bench.max_cuts.begin(), bench.max_cuts.end());

  const auto dim = static_cast<std::size_t>(spec.dim);
  const host::Array train = host::matrix(dim, points.size(), points.coords);
  const host::Array y = host::row(labels);
  const host::Array max_cuts = host::row(cuts);
  const host::Array mode = host::scalar(bench.mode);
  const host::Array penalty_name = host::text("penalty");
  const host::Array penalty = host::scalar(bench.penalty);
  const host::Array weight_name = host::text("pen_wt");
  const host::Array weight = host::scalar(kBenchPenaltyWeight);
  const std::vector<const mxArray*> inputs = {train.get(), y.get(), train.get(), max_cuts.get(), mode.get(),
                                              penalty_name.get(), penalty.get(), weight_name.get(), weight.get()};

  double best_read = 1e9, best_learn = 1e9, best_classify = 1e9, best_measure = 1e9, best_call = 1e9;
  for (int r = 0; r < runs; ++r) {
    // As in the call, one team serves every part.
    WorkerTeam team(default_thread_count());
    auto start = std::chrono::steady_clock::now();
    const Call call = read_call(6, static_cast<int>(inputs.size()), const_cast<const mxArray**>(inputs.data()), team);
    best_read = std::min(best_read, seconds_since(start));

    start = std::chrono::steady_clock::now();
    const Tree tree = learn(call.settings, call.train(), call.max_cuts, call.weights, Hooks(), team);
    best_learn = std::min(best_learn, seconds_since(start));

    // As the call: the depth and the statistics, then one classifier for
    // both point sets, each shared out to the team.
    const TeamShare share(team);
    start = std::chrono::steady_clock::now();
    const int32_t deepest = depth(tree, share.get());
    const TreeStatistics stats = compute_stats(tree, call.settings, share.get());
    best_measure = std::min(best_measure, seconds_since(start));

    start = std::chrono::steady_clock::now();
    // Left unset on ordinary pages, as the host makes the call's result
    // arrays: the workers touch them first.
    const std::size_t predicted = call.train_classes.size() + call.test_count;
    const std::unique_ptr<double[]> predictions(new double[predicted]);
    const Classifier classifier(tree, call.settings.DIM, predicted, share.get());
    for (const bool test : {false, true}) {
      double* out = predictions.get() + (test ? call.train_classes.size() : 0);
      classify_points_on_team(
          classifier, test ? call.test() : call.train(),
          [out](std::size_t first, const int16_t* classes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) out[first + i] = classes[i] - 1.0;
          },
          Hooks(), team);
    }
    best_classify = std::min(best_classify, seconds_since(start));
    if (deepest < 0 || stats.errors.empty()) return 1;

    start = std::chrono::steady_clock::now();
    const host::CallResult result = host::call(6, inputs);
    best_call = std::min(best_call, seconds_since(start));
    if (result.failed) {
      std::fprintf(stderr, "the call failed: %s\n", result.error.c_str());
      return 1;
    }
  }
  const double rest = best_call - best_read - best_learn - best_classify - best_measure;
  // Learning varies most from run to run: the parts timed apart tell the
  // share of the rest without the call's own learning in it.
  const double parts = best_read + best_learn + best_classify + best_measure;
  std::printf("case: %s (fastest of %d)\n", bench.name.c_str(), runs);
  std::printf("call s: %.4f  read s: %.4f  learn s: %.4f  classify s: %.4f  measure s: %.4f  results s: %.4f  "
              "outside learning: %.1f%% of the call, %.1f%% of the parts\n",
              best_call, best_read, best_learn, best_classify, best_measure, rest,
              100.0 * (best_call - best_learn) / best_call, 100.0 * (parts - best_learn) / parts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--case") == 0) {
      name = argv[i + 1];
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  const BenchCase* bench = find_bench_case(name);
  if (bench == nullptr) {
    std::fprintf(stderr, "usage: %s --case NAME [--runs N]\n", argv[0]);
    return 2;
  }
  try {
    return run(*bench, runs);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "failed: %s\n", failure.what());
    return 1;
  }
}
