// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/random_stream.h"

namespace {

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomStream::RandomStream(uint64_t seed, uint64_t stream) {
  // The factor stream * 2 + 1 is odd, so seed 0 with stream 0 still starts from a nonzero key.
  uint64_t key = seed * 0x9E3779B97F4A7C15ull + (stream * 2 + 1) * 0xBF58476D1CE4E5B9ull;
  for (uint64_t& word : state_) word = splitmix64(key);
}

uint64_t RandomStream::next() {
  const uint64_t result = rotl(state_[1] * 5, 7) * 9;
  // Taken before the steps below overwrite state_[1]; computed any later, it would change the
  // sequence.
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

// Dropping 11 bits leaves an integer a double holds exactly, so the largest result is 1 - 2^-53
// and nothing rounds up to 1.
double RandomStream::unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

uint64_t RandomStream::below(uint64_t bound) {
  // 2^64 mod bound: the draws below it are the ones a plain remainder would
  // give one value too many.
  const uint64_t unfair = (0 - bound) % bound;
  for (;;) {
    const uint64_t r = next();
    // For bound 10, 2^64 mod 10 is 6, so draws 0..5 are repeated. Fewer than half of all draws are
    // ever refused.
    if (r >= unfair) return r % bound;
  }
}

std::vector<std::size_t> bootstrap_rows(uint64_t seed, uint64_t tree, std::size_t n) {
  RandomStream stream(seed, stream_number(tree, DrawPurpose::resample));
  std::vector<std::size_t> rows(n);
  // With n = 0 the loop has no turns, so below never divides by zero.
  for (std::size_t& row : rows) row = static_cast<std::size_t>(stream.below(n));
  return rows;
}

std::vector<double> shift_fractions(uint64_t seed, uint64_t tree, std::size_t d) {
  RandomStream stream(seed, stream_number(tree, DrawPurpose::shift));
  std::vector<double> fractions(d);
  // Feature j takes the j-th draw, so the order is part of the result.
  for (double& fraction : fractions) fraction = stream.unit();
  return fractions;
}
