// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a fuzzer's bytes as a stream of small choices. Past the end every
// choice is the first one, so any prefix of an input is an input too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A choice in 0..count-1 (count at most 256).
  unsigned pick(unsigned count) { return count <= 1 ? 0 : byte() % count; }
  bool flip() { return (byte() & 1) != 0; }
  // One of the listed values.
  template <class T, std::size_t N>
  const T& one_of(const T (&values)[N]) {
    return values[pick(static_cast<unsigned>(N))];
  }
  // A double from eight bytes, any bit pattern.
  double raw_double() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The values that sit on the edges of what the module accepts.
inline double edge_value(FuzzInput& in) {
  static const double values[] = {0.0,     1.0,      0.5,      0.25,       -1.0,        2.0,
                                  3.0,     4.0,      16.0,     17.0,       0.999999999, 1.0000001,
                                  -0.0,    32766.0,  32767.0,  2147483647.0, 2147483648.0, -2147483649.0,
                                  1e300,   -1e300,   5e-324,   std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const unsigned choice = in.pick(32);
  if (choice < sizeof values / sizeof values[0]) return values[choice];
  if (choice < 30) return in.byte() / 255.0;
  return in.raw_double();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
