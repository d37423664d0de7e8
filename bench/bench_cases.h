// SPDX-License-Identifier: GPL-3.0-or-later
// The named learning cases of the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arrival_order.h"

struct BenchCase {
  std::string name;
  int64_t n;
  std::vector<uint16_t> max_cuts;  // one entry per dimension
  int32_t mode;
  int32_t penalty;
  // The orders run_all.sh runs the case in.
  std::vector<ArrivalOrder> orders = {ArrivalOrder::random};
};

// The same seed for every case: cases of equal size and dimension learn
// from the same points.
constexpr uint64_t kBenchSeed = 0x5eed2a11c0ffee01ULL;
// pen_wt for every class.
constexpr double kBenchPenaltyWeight = 0.05;

const std::vector<BenchCase>& bench_cases();
// Null when no case has that name.
const BenchCase* find_bench_case(const std::string& name);
