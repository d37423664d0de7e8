// SPDX-License-Identifier: GPL-3.0-or-later
// Learns one named case on synthetic data and reports its sizes, time and
// memory. One case per process, so the process's peak memory is that case's.
//
//   bench_learning --case NAME [--path packed|plain] [--threads N|all]
//                  [--order random|ascending|descending|by_class] [--second-label L]
//                  [--calls N]
//   bench_learning --list      (each case with the orders run_all.sh runs)
//
// With --calls N the case is learned N times in the one process, and the
// first call's seconds are reported beside the fastest of the later ones:
// what a fresh process pays for its first large call, with both calls'
// page faults and system seconds (Linux). Every other figure is the first
// call's.
//
// The last line, "row:", carries the table fields for run_all.sh.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "arrival_order.h"
#include "bench_cases.h"
#include "engine/learn/optimal_tree.h"
#include "engine/settings.h"
#include "engine/tree/tree.h"
#include "platform/platform.h"
#include "process_memory.h"
#include "synthetic_data.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

// Measures the learning of one benchmark case and prints its sizes, times, memory and a
// tab-separated summary row. main fills Options from the flags, looks the case up and passes both
// to run, which prepares the points, reads the memory figures, times the first learn call and only
// then repeats it. That order matters, because the process's peak memory never falls and a repeat
// could raise it. The exit status is 0 on success, 1 when learning throws or a repeat gives
// another root, and 2 for a bad command line.
struct Options {
  std::string case_name;
  LearningPath path = LearningPath::packed;
  ArrivalOrder order = ArrivalOrder::random;
  int32_t second_label = 1;  // the label of the second class; the first is 0
  int32_t threads = 1;
  int32_t calls = 1;
};

// Returns the exit status for a bad command line, so main can print the help and leave in one
// statement.
int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --case NAME [--path packed|plain] [--threads N|all]\n"
               "       [--order random|ascending|descending|by_class] [--second-label L] [--calls N]\n"
               "       %s --list\n",
               program, program);
  return 2;
}

// The settings zelkor_core would make for the case: classes up to the
// largest label, one penalty weight for all.
Settings settings_for(const BenchCase& bench, const SyntheticPoints& points) {
  SettingsRequest request;
  request.dim = points.dim;
  // The class count is the largest label, not the number of labels in use: with --second-label 5
  // the points carry 1 and 6, so nb_c becomes 6 and classes 2 to 5 are counted though empty.
  for (int32_t label : points.labels) request.nb_c = std::max(request.nb_c, label);
  request.mode = bench.mode;
  request.penalty = bench.penalty;
  request.pen_wt = {kBenchPenaltyWeight};
  return make_settings(request, points.labels.data(), points.size());
}

std::string join(const std::vector<int32_t>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : " ") + std::to_string(values[i]);
  return text;
}

std::string cuts_text(const std::vector<uint16_t>& max_cuts) {
  std::string text = "[";
  for (std::size_t i = 0; i < max_cuts.size(); ++i) text += (i == 0 ? "" : " ") + std::to_string(max_cuts[i]);
  return text + "]";
}

// The most cells two consecutive levels hold together: learning keeps the
// level being merged and the one being formed.
int64_t largest_adjacent_levels(const std::vector<int32_t>& sizes) {
  // Starting from the first size lets a single level count by itself, and no levels give 0. Sizes
  // {100, 60, 70} make the pairs 160 and 130, so the result is 160.
  int64_t largest = sizes.empty() ? 0 : sizes[0];
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    // Widened before adding, so two large 32-bit sizes cannot overflow.
    largest = std::max(largest, static_cast<int64_t>(sizes[i - 1]) + sizes[i]);
  }
  return largest;
}

// The calling process's page faults and system seconds so far: what fresh
// memory costs a call beyond its own work (zero where not known).
struct SystemCost {
  int64_t faults = 0;
  double system_seconds = 0.0;
};
// The figures are totals since the process started, so the cost of one call is the difference of
// two readings. A failed getrusage leaves both at zero.
SystemCost system_cost() {
  SystemCost cost;
#if defined(__linux__)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    // Minor faults, served without disk access, and major ones are added together.
    cost.faults = static_cast<int64_t>(usage.ru_minflt) + static_cast<int64_t>(usage.ru_majflt);
    cost.system_seconds = static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
  }
#endif
  return cost;
}
SystemCost operator-(const SystemCost& a, const SystemCost& b) {
  return SystemCost{a.faults - b.faults, a.system_seconds - b.system_seconds};
}

// Units of 1024 * 1024 bytes, unlike the peak column of bench_cv, which divides by 1e6.
double megabytes(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

int run(const BenchCase& bench, const Options& options) {
  const LearningPath path = options.path;
  const ArrivalOrder order = options.order;
  const int32_t threads = options.threads;
  SyntheticSpec spec;
  spec.n = bench.n;
  spec.dim = static_cast<int32_t>(bench.max_cuts.size());
  spec.seed = kBenchSeed;
  SyntheticPoints points = make_synthetic_points(spec);
  // Done before the first memory reading, so the temporary copies made for reordering fall outside
  // the span measured for learning.
  arrange_points(points, bench.max_cuts, order);
  // Labels 0 and L: the classes between have no point.
  for (int32_t& label : points.labels) label = label == 2 ? options.second_label + 1 : label;
  const std::vector<double> weights = equal_weights(points.size());
  const Settings settings = settings_for(bench, points);

  LearningCounters counters;
  // Read once the points, weights and settings exist, so that their memory is not counted as
  // learning's.
  const int64_t rss_before = current_rss_bytes();
  // The peak covers the whole process, preparation included. If it is as high as the peak after
  // learning, learning did not set the peak, and the difference reported for it rests on the
  // preparation instead.
  const int64_t peak_before = peak_rss_bytes();

  // The system readings enclose the clock readings, here and in the repeats, so the time spent in
  // getrusage stays out of the measured seconds.
  const SystemCost cost_before = system_cost();
  const auto start = std::chrono::steady_clock::now();
  LearningOptions learning(path);
  learning.threads = threads;
  const Tree tree = learn(settings, points.view(), bench.max_cuts, weights, Hooks(), learning, &counters);
  const auto stop = std::chrono::steady_clock::now();
  const SystemCost first_cost = system_cost() - cost_before;

  // Must come before the repeats: the first tree is still held while they run, so they could push
  // the peak above what one call needs.
  const int64_t peak_after = peak_rss_bytes();
  const double seconds = std::chrono::duration<double>(stop - start).count();
  // The same call again, in the memory and threads the first one left.
  double fastest_again = 0.0;
  LearningCounters fastest_counters;
  SystemCost fastest_cost;
  // Counts from 1 because the first call is already done: --calls 5 makes four repeats, and the
  // default of 1 makes none.
  for (int32_t call = 1; call < options.calls; ++call) {
    LearningCounters again_counters;
    const SystemCost again_before = system_cost();
    const auto again = std::chrono::steady_clock::now();
    const Tree same = learn(settings, points.view(), bench.max_cuts, weights, Hooks(), learning, &again_counters);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
    const SystemCost again_cost = system_cost() - again_before;
    // An exact comparison without tolerance, since the same input must give the same criterion.
    // Only the root's values are checked, not the rest of the tree.
    if (same.root().ctr != tree.root().ctr || same.root().nb_leaves != tree.root().nb_leaves) {
      std::fprintf(stderr, "call %d learned another tree\n", static_cast<int>(call + 1));
      return 1;
    }
    // The first repeat is taken unconditionally, as fastest_again starts at 0. Counters and system
    // cost are kept along with the time, so the three describe the same call.
    if (call == 1 || s < fastest_again) {
      fastest_again = s;
      fastest_counters = again_counters;
      fastest_cost = again_cost;
    }
  }
  const double root_ctr = tree.root().ctr;
  const int32_t root_leaves = tree.root().nb_leaves;
  const int32_t root_depth = depth(tree);

  // Needs at least one level in the counters, because max_element of an empty range returns an end
  // that may not be dereferenced.
  const int32_t max_level = *std::max_element(counters.level_sizes.begin(), counters.level_sizes.end());
  const int64_t pair_cells = largest_adjacent_levels(counters.level_sizes);
  // Growth over the resident size before learning, not over the earlier peak.
  const int64_t learning_bytes = peak_after - rss_before;
  // For example, a growth of 200 MB (209,715,200 bytes) with 1,000,000 cells in the largest pair
  // gives 209.7 bytes per cell.
  const double bytes_per_cell = static_cast<double>(learning_bytes) / static_cast<double>(pair_cells);
  const double steps_per_second = static_cast<double>(counters.merge_steps) / seconds;
  const char* path_name = path == LearningPath::packed ? "packed" : "plain";

  std::printf("case: %s\n", bench.name.c_str());
  std::printf("points: %lld  DIM: %zu  max_cuts: %s  MODE: %d  PENALTY: %d  pen_wt: %g\n",
              static_cast<long long>(bench.n), bench.max_cuts.size(), cuts_text(bench.max_cuts).c_str(),
              static_cast<int>(bench.mode), static_cast<int>(bench.penalty), kBenchPenaltyWeight);
  // NB_TRAIN is indexed by class from 1, so entry 2 is read only when there is a second class.
  std::printf("classes: %d  per class: %d %d\n", static_cast<int>(settings.NB_C),
              static_cast<int>(settings.NB_TRAIN[1]), static_cast<int>(settings.NB_C > 1 ? settings.NB_TRAIN[2] : 0));
  std::printf("path: %s  threads: %d\n", path_name, static_cast<int>(threads));
  std::printf("arrival order: %s\n", order_name(order));
  std::printf("cells per level, finest first: %s\n", join(counters.level_sizes).c_str());
  std::printf("max cells per level: %d\n", static_cast<int>(max_level));
  std::printf("largest two adjacent levels: %lld cells\n", static_cast<long long>(pair_cells));
  std::printf("merge steps: %lld\n", static_cast<long long>(counters.merge_steps));
  std::printf("learning s: %.3f\n", seconds);
  std::printf("merge steps/s: %.4g\n", steps_per_second);
  // Without repeats fastest_again is still 0, and the ratio below would divide by it.
  if (options.calls > 1) {
    std::printf("calls: %d  first s: %.3f  fastest of the others s: %.3f  first / others: %.2f\n",
                static_cast<int>(options.calls), seconds, fastest_again, seconds / fastest_again);
    std::printf("page faults, system s: first %lld, %.3f  fastest of the others %lld, %.3f\n",
                static_cast<long long>(first_cost.faults), first_cost.system_seconds,
                static_cast<long long>(fastest_cost.faults), fastest_cost.system_seconds);
  }
  std::printf("RSS before learning MB: %.1f (peak so far %.1f)\n", megabytes(rss_before), megabytes(peak_before));
  std::printf("peak RSS MB: %.1f\n", megabytes(peak_after));
  std::printf("learning's peak MB (peak RSS - RSS before): %.1f\n", megabytes(learning_bytes));
  std::printf("peak live bins: %zu  (%zu bytes each, pool reserved %.1f MB)\n", counters.peak_live_bins,
              counters.bin_record_bytes, megabytes(static_cast<int64_t>(counters.pool_reserved_bytes)));
  std::printf("bytes per live cell (learning's peak / largest two adjacent levels): %.1f\n", bytes_per_cell);
  const auto print_stages = [](const char* title, const LearningCounters::Seconds& stage) {
    std::printf(
        "%s: finest level %.3f, merges %.3f, listings %.3f (insertions on one thread %.3f), tree's bins %.3f, "
        "copy %.3f\n",
        title, stage.finest, stage.merging, stage.listing, stage.inserting, stage.making, stage.copying);
  };
  print_stages("stages s", counters.seconds);
  if (options.calls > 1) print_stages("stages s, fastest other call", fastest_counters.seconds);
  // Seventeen significant digits identify a double exactly, so two runs can be compared by their
  // printed text.
  std::printf("root ctr: %.17g\n", root_ctr);
  std::printf("root nb_leaves: %d  depth: %d\n", static_cast<int>(root_leaves), static_cast<int>(root_depth));
  // The fields carry no names, so whoever reads the row depends on their order; a new field in the
  // middle would shift those after it.
  std::printf("row:\t%s\t%s\t%s\t%d\t%d\t%lld\t%.3f\t%.4g\t%.1f\t%.1f\t%.17g\t%d\n", bench.name.c_str(), path_name,
              order_name(order), static_cast<int>(threads), static_cast<int>(max_level),
              static_cast<long long>(counters.merge_steps), seconds, steps_per_second,
              megabytes(peak_after), bytes_per_cell, root_ctr, static_cast<int>(root_leaves));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    // A flag that needs a value but stands last matches none of the branches that ask for one and
    // ends in usage.
    const bool has_value = i + 1 < argc;
    // Acts at once, so flags after it are not looked at.
    if (std::strcmp(argv[i], "--list") == 0) {
      for (const BenchCase& c : bench_cases()) {
        std::printf("%s", c.name.c_str());
        for (ArrivalOrder order : c.orders) std::printf(" %s", order_name(order));
        std::printf("\n");
      }
      return 0;
    } else if (std::strcmp(argv[i], "--case") == 0 && has_value) {
      options.case_name = argv[++i];
    } else if (std::strcmp(argv[i], "--path") == 0 && has_value) {
      const std::string value = argv[++i];
      if (value == "packed") {
        options.path = LearningPath::packed;
      } else if (value == "plain") {
        options.path = LearningPath::plain;
      } else {
        return usage(argv[0]);
      }
    } else if (std::strcmp(argv[i], "--order") == 0 && has_value) {
      // parse_order writes straight into options and leaves the order as it was when the name is
      // unknown.
      if (!parse_order(argv[++i], options.order)) return usage(argv[0]);
    } else if (std::strcmp(argv[i], "--second-label") == 0 && has_value) {
      options.second_label = std::atoi(argv[++i]);
      // The label is stored as L + 1, so the upper bound keeps it within 32767, the largest
      // int16_t. Text that is not a number becomes 0 in atoi and fails the lower bound.
      if (options.second_label < 1 || options.second_label > 32766) return usage(argv[0]);
    } else if (std::strcmp(argv[i], "--calls") == 0 && has_value) {
      options.calls = std::atoi(argv[++i]);
      if (options.calls < 1 || options.calls > 1000) return usage(argv[0]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && has_value) {
      const std::string value = argv[++i];
      char* end = nullptr;
      // The end pointer tells a whole number from a partial one: "8x" parses as 8 but leaves end
      // at the x and is refused. "all" parses as 0, which does no harm because it is tested first.
      const long threads = std::strtol(value.c_str(), &end, 10);
      if (value == "all") {
        options.threads = hardware_threads();
      } else if (!value.empty() && *end == '\0' && threads >= 1 && threads <= 1024) {
        options.threads = static_cast<int32_t>(threads);
      } else {
        return usage(argv[0]);
      }
    } else {
      return usage(argv[0]);
    }
  }
  if (options.case_name.empty()) return usage(argv[0]);
  const BenchCase* bench = find_bench_case(options.case_name);
  if (bench == nullptr) {
    std::fprintf(stderr, "unknown case \"%s\"; --list shows the cases\n", options.case_name.c_str());
    return 2;
  }
  // Exceptions thrown while preparing or learning end here as a message and status 1, which keeps
  // them apart from the 2 of a bad command line.
  try {
    return run(*bench, options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "learning failed: %s\n", failure.what());
    return 1;
  }
}
