// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/memory_budget.h"

#include <algorithm>
#include <cstdio>

#include "engine/failure.h"

// Keeps a running count of bytes held against a fixed limit, and turns sizes into text and back.
// Charging and giving back move one atomic count, a second one follows its highest value, and a
// request past the limit ends in a single routine that words the failure. The largest size value
// doubles as "no limit" and as a saturated need. The free functions print and parse sizes, derive
// a default limit from available memory, and count the fewest cells per level.
MemoryBudget::MemoryBudget(std::size_t limit, std::string source, std::string advice)
    : limit_(limit), source_(std::move(source)), advice_(std::move(advice)) {}

void MemoryBudget::charge(std::size_t bytes) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    // Testing bytes against the limit first keeps limit_ - bytes from wrapping. With limit 100 and
    // held 70, a charge of 30 passes (70 > 70 is false) and 31 is refused.
    if (bytes > limit_ || held > limit_ - bytes) refuse(bytes > kNoMemoryLimit - held ? kNoMemoryLimit : held + bytes);
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  std::size_t peak = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (held + bytes > peak && !peak_.compare_exchange_weak(peak, held + bytes, std::memory_order_relaxed)) {
  }
}

// The bytes must have been charged before: the count is unsigned and would wrap below zero.
void MemoryBudget::give_back(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

void MemoryBudget::require(std::size_t bytes) const {
  // A snapshot only: other threads may charge right after it, so passing here reserves nothing.
  const std::size_t held = held_.load(std::memory_order_relaxed);
  if (bytes > limit_ || held > limit_ - bytes) refuse(bytes > kNoMemoryLimit - held ? kNoMemoryLimit : held + bytes);
}

void MemoryBudget::refuse(std::size_t needed) const {
  // Near the limit the figures would read alike; then only "more" is news.
  std::string need;
  if (needed == kNoMemoryLimit) {
    need = "more than any machine has, more than";
  } else if (needed / 101 > limit_ / 100) {
    // Dividing before comparing avoids overflow. With a limit of 1000, a need of 1111 gives 11 >
    // 10 and is printed, while 1110 gives 10 and is not.
    need = "at least " + memory_text(needed) + ", more than";
  } else {
    need = "more than";
  }
  const std::string limit = source_.empty() ? "" : " (" + source_ + ")";
  fail_out_of_memory("out of memory: this learning needs " + need + " its budget of " + memory_text(limit_) + limit +
                     "; use fewer training points or lower max_cuts");
}

std::string memory_text(std::size_t bytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 5) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // Decimals shrink as the value grows, to keep three figures: 1536 bytes become 1.5 and print as
  // "1.50 KB".
  std::snprintf(text, sizeof text, value < 10.0 ? "%.2f %s" : value < 100.0 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::size_t parse_memory_limit(const std::string& text, const std::string& what) {
  const auto refuse_text = [&]() {
    fail(what + " must be a positive whole number of bytes, optionally followed by K, M or G (as in 2G); it is \"" +
         text + "\"");
  };
  std::size_t i = 0;
  std::size_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::size_t>(text[i] - '0');
    // Tested before multiplying, so value * 10 + digit can't wrap.
    if (value > (kNoMemoryLimit - digit) / 10) fail(what + " is more than a size can hold: \"" + text + "\"");
    value = value * 10 + digit;
  }
  if (i == 0) refuse_text();
  int shift = 0;
  // Exactly one character may follow the digits: "2G" gives value 2 and shift 30, hence
  // 2147483648, while "2GB" leaves two and is refused.
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: refuse_text();
    }
  } else if (i != text.size()) {
    refuse_text();
  }
  if (value == 0) refuse_text();
  // Bits shifted out at the top would be lost silently, so the range is checked first.
  if (value > (kNoMemoryLimit >> shift)) fail(what + " is more than a size can hold: \"" + text + "\"");
  return value << shift;
}

std::size_t default_memory_limit(std::size_t available_bytes) {
  if (available_bytes == kNoMemoryLimit) return kNoMemoryLimit;
  // A fifth of what is free, and at least 512 MB, stays for everything
  // else: the host, other processes, and the scratch of a level that the
  // budget does not see.
  const std::size_t margin = std::max(available_bytes / 5, std::size_t{512} << 20);
  // 10 GB leaves a margin of 2 GB and a limit of 8 GB. With 400 MB the 512 MB margin exceeds what
  // is there, so half, 200 MB, is the limit.
  return available_bytes > margin ? available_bytes - margin : available_bytes / 2;
}

std::vector<uint64_t> fewest_cells_per_level(const std::vector<uint16_t>& max_cuts) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  // ways[j]: the resolution vectors of the dimensions so far j halvings
  // below the finest, summed with saturation.
  std::vector<uint64_t> ways{1};
  for (uint16_t cuts : max_cuts) {
    if (cuts == 0) continue;
    // Each dimension lengthens the list by its cuts: limits {1, 2} take it from {1} to {1, 1} to
    // {1, 2, 2, 1}.
    std::vector<uint64_t> next(ways.size() + cuts, 0);
    for (std::size_t j = 0; j < ways.size(); ++j) {
      for (std::size_t r = 0; r <= cuts; ++r) {
        uint64_t& sum = next[j + r];
        sum = ways[j] > kMost - sum ? kMost : sum + ways[j];
      }
    }
    ways.swap(next);
  }
  return ways;
}
