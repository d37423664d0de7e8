// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory one learning may hold. Learning charges what it keeps (the
// bin pool's blocks, each level's arrays, the copy of the tree) and gives it
// back as it lets go; a charge past the limit ends the call with an
// out-of-memory failure that says how much was needed. Charges are atomic,
// so parts of one learning may charge from several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

constexpr std::size_t kNoMemoryLimit = std::numeric_limits<std::size_t>::max();

class MemoryBudget {
 public:
  // source says where the limit came from, for the message (e.g.
  // "ZELKOR_MEMORY_LIMIT"), advice what a refused call can do.
  explicit MemoryBudget(std::size_t limit = kNoMemoryLimit, std::string source = "",
                        std::string advice = "use fewer training points or lower max_cuts");
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Fails, charging nothing, when the charge would pass the limit.
  void charge(std::size_t bytes);
  void give_back(std::size_t bytes);
  // Fails when bytes more than what is held would pass the limit; charges nothing.
  void require(std::size_t bytes) const;

  std::size_t limit() const { return limit_; }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  [[noreturn]] void refuse(std::size_t needed) const;

  std::size_t limit_;
  std::string source_;
  std::string advice_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_{0};
};

// A charge held for as long as the object lives; moving it hands it on.
class BudgetCharge {
 public:
  BudgetCharge() = default;
  BudgetCharge(MemoryBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) { budget.charge(bytes); }
  BudgetCharge(BudgetCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
  BudgetCharge& operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
      drop();
      budget_ = other.budget_;
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }
  ~BudgetCharge() { drop(); }

 private:
  void drop() {
    if (budget_ != nullptr && bytes_ != 0) budget_->give_back(bytes_);
    bytes_ = 0;
  }
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// Sizes in messages, to three figures in powers of 1024: "1.50 GB",
// "12.3 MB", "512 KB", "75 bytes".
std::string memory_text(std::size_t bytes);

// A limit as a user writes it: a whole number of bytes, optionally followed
// by K, M or G (powers of 1024, either case). what names it in the message.
// Zero, other text, or more than a size can hold fail with a message.
std::size_t parse_memory_limit(const std::string& text, const std::string& what);

// The default limit from the memory available when a call starts: all of it
// but a margin for the host and the rest of the machine.
std::size_t default_memory_limit(std::size_t available_bytes);

// The fewest cells each level can hold, finest first: along each dimension d
// a point lies in one cell per resolution 0..max_cuts[d], so a level j
// halvings above the finest holds at least as many cells as there are ways
// to spread j halvings over the dimensions. Each count saturates at the
// largest uint64_t; the product of max_cuts + 1 must fit 64 bits.
std::vector<uint64_t> fewest_cells_per_level(const std::vector<uint16_t>& max_cuts);
