// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's own random numbers, for what an ensemble draws: the same
// seed gives the same numbers in every host, on every platform and for any
// thread count, because each use draws from a stream of its own, named by
// the seed and what it serves, never from a thread's or the host's generator.
//
// The generator is xoshiro256** (Blackman and Vigna, 2018): 256 bits of
// state, 64-bit integer arithmetic only. A stream's state is four
// successive outputs of splitmix64 started at the key
//   seed * 0x9E3779B97F4A7C15 + (stream * 2 + 1) * 0xBF58476D1CE4E5B9
// (mod 2^64), so streams of one seed, and one stream of two seeds, start
// far apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One ensemble draw's stream number: tree t's draws of purpose p.
enum class DrawPurpose : uint64_t { shift = 0, resample = 1 };
constexpr uint64_t stream_number(uint64_t tree, DrawPurpose purpose) {
  return tree * 2 + static_cast<uint64_t>(purpose);
}

class RandomStream {
 public:
  RandomStream(uint64_t seed, uint64_t stream);

  // The next 64 bits.
  uint64_t next();
  // Uniform in [0, 1): the top 53 bits times 2^-53.
  double unit();
  // Uniform in 0..bound-1 (bound > 0), without bias: draws whose remainder
  // would favour the low values are drawn again.
  uint64_t below(uint64_t bound);

 private:
  uint64_t state_[4];
};

// The bootstrap of tree t: n rows drawn with replacement from 0..n-1, in
// the order drawn.
std::vector<std::size_t> bootstrap_rows(uint64_t seed, uint64_t tree, std::size_t n);

// The shift of tree t: per feature, the fraction of its range that the
// tree's box starts below the data's, in [0, 1).
std::vector<double> shift_fractions(uint64_t seed, uint64_t tree, std::size_t d);
