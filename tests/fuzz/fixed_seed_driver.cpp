// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target without libFuzzer: a fixed number of inputs drawn from
// a fixed seed, so that every run tries the same inputs.
//   <target> [iterations] [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fuzz_input.h"

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 10000;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes;
  for (long i = 0; i < iterations; ++i) {
    bytes.resize(random() % 256);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%ld inputs, seed %lu: nothing found\n", iterations, seed);
  return 0;
}
