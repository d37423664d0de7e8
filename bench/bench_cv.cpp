// SPDX-License-Identifier: GPL-3.0-or-later
// The cross-validation grid on several thread counts: n = 200,000 points of
// DIM 2, max_cuts [9 9], MODE 1, PENALTY 2, 5 stratified folds x 20
// weights (100 learnings), timed by steady_clock around run_grid alone.
// Every thread count must give the 1-thread results bit for bit.
//
//   bench_cv [--threads "1 2 4 8 15"] [--runs R] [--n N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "process_memory.h"
#include "synthetic_data.h"
#include "platform/platform.h"
#include "toolbox/cv_grid.h"
#include "toolbox/fold_assignment.h"

namespace {

// Times run_grid over one fixed cross-validation problem at several thread counts and prints a
// table row for each. main builds the points, folds and grid once, so the counts work on the same
// input; seconds_of times a single run and hands its outcome back through the reference. The first
// count listed supplies both the base time and the reference outcome, which same compares with the
// later ones.
double seconds_of(const CrossValidationData& data, const std::vector<GridSetting>& grid, int32_t threads,
                  GridOutcome& outcome) {
  GridRunOptions options;
  options.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  outcome = run_grid(data, grid, options);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// memcmp compares the errors as bits, so 0.0 and -0.0 differ and equal NaN patterns match. The
// length comes from a, so b must hold at least as many errors.
bool same(const GridOutcome& a, const GridOutcome& b) {
  return a.leaves == b.leaves &&
         std::memcmp(a.fold_error.data(), b.fold_error.data(), a.fold_error.size() * sizeof(double)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> thread_counts = {1, 2, 4, 8, hardware_threads()};
  int runs = 1;
  int64_t n = 200000;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string flag = argv[k];
    if (flag == "--threads") {
      thread_counts.clear();
      std::istringstream list(argv[k + 1]);
      for (int32_t t; list >> t;) thread_counts.push_back(t);
    } else if (flag == "--runs") {
      runs = std::atoi(argv[k + 1]);
    } else if (flag == "--n") {
      n = std::atoll(argv[k + 1]);
    } else {
      std::fprintf(stderr, "unknown flag %s\n", argv[k]);
      return 2;
    }
  }

  SyntheticSpec spec;
  spec.n = n;
  spec.dim = 2;
  spec.seed = kBenchSeed;
  const SyntheticPoints points = make_synthetic_points(spec);
  CrossValidationData data;
  data.dim = 2;
  data.nb_c = 2;
  data.coords = points.coords;
  data.classes = points.labels;
  data.nb_folds = 5;
  data.folds = stratified_folds(data.classes, 2, 5, 0);

  std::vector<GridSetting> grid;
  // Neighbouring weights differ by a factor of 200^(1/19), about 1.32: k = 0 gives 0.005 and k =
  // 19 gives 0.005 * 200 = 1.
  for (int k = 0; k < 20; ++k) {
    GridSetting s;
    s.mode = 1;
    s.penalty = 2;
    // 0.005 to 1, evenly in log.
    s.pen_wt.assign(2, 0.005 * std::pow(200.0, k / 19.0));
    s.max_cuts = {9, 9};
    grid.push_back(s);
  }

  std::printf("n = %lld, DIM 2, max_cuts [9 9], MODE 1, PENALTY 2, 5 folds x 20 weights = %zu learnings, "
              "%d hardware threads, fastest of %d run(s)\n\n",
              static_cast<long long>(n), grid.size() * 5, hardware_threads(), runs);
  std::printf("| threads | seconds | speed-up vs 1 | efficiency | peak MB so far | same as 1 thread |\n");
  std::printf("|---|---|---|---|---|---|\n");
  GridOutcome reference;
  double one = 0.0;
  for (const int32_t threads : thread_counts) {
    double best = 0.0;
    GridOutcome outcome;
    for (int r = 0; r < runs; ++r) {
      const double s = seconds_of(data, grid, threads, outcome);
      // The first run sets best, since its starting 0 would beat a real time. Each run overwrites
      // outcome, so the last one is what gets compared.
      if (r == 0 || s < best) best = s;
    }
    if (one == 0.0) {
      // Scaled up as if the first count ran with perfect speed-up: 10 s on 4 threads gives one =
      // 40, so that row reads 4.00 and 100%.
      one = best * threads;  // the first count is normally 1
      reference = outcome;
    }
    std::printf("| %d | %.2f | %.2f | %.0f%% | %.0f | %s |\n", threads, best, one / best, 100.0 * one / best / threads,
                static_cast<double>(peak_rss_bytes()) / 1e6, same(outcome, reference) ? "yes" : "NO");
    std::fflush(stdout);
  }
  return 0;
}
