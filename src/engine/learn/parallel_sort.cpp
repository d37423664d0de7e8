// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/parallel_sort.h"

#include <algorithm>
#include <utility>

#include "engine/cells/key_sort.h"
#include "engine/left_unset.h"

namespace {

constexpr int32_t kMostDigitBits = 13;  // as radix_sort: the same passes

int32_t digit_bits_of(int32_t bits) {
  const int32_t passes = (bits + kMostDigitBits - 1) / kMostDigitBits;
  return (bits + passes - 1) / passes;
}

// Each block clears, counts and takes its share of every digit, and the
// calling thread sums the shares: a block holds at least 16,384 values and
// four for each digit.
int32_t sort_blocks(const WorkerTeam& team, std::size_t n, int32_t digit_bits) {
  return task_count(team, n, std::max(std::size_t{1} << 14, std::size_t{4} << digit_bits));
}

}  // namespace

void radix_sort(UnsetVector<uint64_t>& values, int32_t from_bit, int32_t to_bit, WorkerTeam& team) {
  if (to_bit <= from_bit) return;
  if (sort_blocks(team, values.size(), digit_bits_of(to_bit - from_bit)) == 1) {
    radix_sort(values, from_bit, to_bit, TaskCheck{&team, 0});
    return;
  }
  radix_sort(values.data(), values.size(), from_bit, to_bit, team);
}

void radix_sort(uint64_t* values, std::size_t n, int32_t from_bit, int32_t to_bit, WorkerTeam& team) {
  const int32_t bits = to_bit - from_bit;
  if (bits <= 0) return;
  const int32_t digit_bits = digit_bits_of(bits);
  const int32_t blocks = sort_blocks(team, n, digit_bits);
  const std::size_t digits = std::size_t{1} << digit_bits;
  const uint64_t digit_mask = digits - 1;
  UnsetVector<uint64_t> scratch(n);  // every entry written by the first pass
  uint64_t* from = values;
  uint64_t* to = scratch.data();
  std::vector<std::size_t> start(digits * static_cast<std::size_t>(blocks));  // [block][digit]
  for (int32_t shift = from_bit; shift < to_bit; shift += digit_bits) {
    team.run(blocks, [&](int32_t b, int32_t worker) {
      std::size_t* count = start.data() + static_cast<std::size_t>(b) * digits;
      std::fill(count, count + digits, std::size_t{0});
      each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker},
                   [&](std::size_t i) { ++count[(from[i] >> shift) & digit_mask]; });
    });
    std::size_t sum = 0;
    for (std::size_t d = 0; d < digits; ++d) {
      for (int32_t b = 0; b < blocks; ++b) {
        std::size_t& s = start[static_cast<std::size_t>(b) * digits + d];
        const std::size_t count = s;
        s = sum;
        sum += count;
      }
    }
    team.run(blocks, [&](int32_t b, int32_t worker) {
      std::size_t* next = start.data() + static_cast<std::size_t>(b) * digits;
      each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker}, [&](std::size_t i) {
        const uint64_t v = from[i];
        to[next[(v >> shift) & digit_mask]++] = v;
      });
    });
    std::swap(from, to);
  }
  if (from != values) {  // an odd number of passes: the sorted values are the scratch's
    team.run(blocks, [&](int32_t b, int32_t) {
      std::copy(from + task_begin(n, blocks, b), from + task_begin(n, blocks, b + 1), values + task_begin(n, blocks, b));
    });
  }
}
