// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_cases.h"

#include <cstddef>

namespace {

// Keeps the fixed table of benchmark cases, built on the first call and kept until the program
// ends, so the pointers that find_bench_case returns into it stay valid.
std::vector<uint16_t> same_cuts(std::size_t dim, uint16_t cuts) { return std::vector<uint16_t>(dim, cuts); }

}  // namespace

const std::vector<BenchCase>& bench_cases() {
  // A case that names no orders gets the struct's default, random alone; d2_2m lists all four.
  static const std::vector<BenchCase> cases = {
      {"d2_200k", 200000, {9, 9}, 1, 2},
      {"d4_100k", 100000, same_cuts(4, 4), 2, 2},
      {"d1_1m", 1000000, {16}, 1, 2},
      {"d8_100k", 100000, same_cuts(8, 2), 1, 2},
      {"d2_1m", 1000000, {10, 10}, 1, 2},
      {"d3_200k", 200000, same_cuts(3, 6), 2, 3},
      {"d6_50k", 50000, same_cuts(6, 2), 1, 2},
      {"d4_100k_m1", 100000, same_cuts(4, 4), 1, 2},
      {"d2_2m", 2000000, {11, 11}, 1, 2, all_arrival_orders()},
  };
  return cases;
}

const BenchCase* find_bench_case(const std::string& name) {
  for (const BenchCase& c : bench_cases()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}
