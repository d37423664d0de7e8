// Where bins come from and go back to. One pool serves one call: bins and
// their counts and weights are carved from large blocks, one record each,
// and a released bin's record is reused. Whatever is still live when the
// pool goes away (an error path) is freed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/memory_budget.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"

class BinPool {
 public:
  // Bins with a slot for each class of settings.slots, labelled by the rule
  // of settings.MODE; the settings outlive the pool. Each block is charged
  // to budget (when given) before it is allocated.
  explicit BinPool(const Settings& settings, MemoryBudget* budget = nullptr);
  ~BinPool();
  BinPool(const BinPool&) = delete;
  BinPool& operator=(const BinPool&) = delete;

  // A new leaf from counts and weights of the class slots (slot 0 ignored)
  // and the cell's volume; Npoint is 0 and the creator takes the first hold.
  Bin* make(const int32_t* counts, const double* weights, double volume);
  // Drops one hold; at zero the bin goes back to the pool and its children
  // (upper, then lower) lose a hold each.
  void release(Bin* bin);

  std::size_t live() const { return live_; }
  std::size_t peak_live() const { return peak_live_; }
  std::size_t record_bytes() const { return record_bytes_; }
  std::size_t reserved_bytes() const { return reserved_bytes_; }
  MemoryBudget* budget() const { return budget_; }

 private:
  Bin* allocate();

  const Settings& settings_;
  int32_t nb_c_;
  std::size_t record_bytes_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t block_records_ = 0;   // records in the newest block
  std::size_t block_used_ = 0;      // records handed out of it
  Bin* free_list_ = nullptr;        // linked through upper
  std::size_t live_ = 0;
  std::size_t peak_live_ = 0;
  std::size_t reserved_bytes_ = 0;
  std::size_t reserved_records_ = 0;
  MemoryBudget* budget_;
};
