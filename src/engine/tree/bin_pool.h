// SPDX-License-Identifier: GPL-3.0-or-later
// Where bins come from and go back to. One pool serves one call: bins and
// their counts and weights are carved from large blocks, one record each,
// and a released bin's record is reused. Whatever is still live when the
// pool goes away (an error path) is freed with it.
//
// Bins made on several threads at once come from a lane of the pool for
// each thread: its own blocks and free list. Every record has the same
// size, so a bin may go back to any lane; all blocks live as long as the
// pool, which keeps every bin valid whoever made it.
//
// The pool lives as long as the call, so while it does, large blocks freed
// anywhere in the call are made into later ones (LargeBlockReuse).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/memory_budget.h"
#include "engine/settings.h"
#include "engine/tree/bin.h"
#include "platform/large_pages.h"

class BinLane {
 public:
  // Bins with a slot for each class of settings.slots, labelled by the rule
  // of settings.MODE; the settings outlive the lane. Each block is charged
  // to budget (when given) before it is allocated, and counted in records,
  // shared by the pool's lanes.
  BinLane(const Settings& settings, std::size_t record_bytes, MemoryBudget* budget, std::atomic<std::size_t>& records);
  ~BinLane();
  BinLane(const BinLane&) = delete;
  BinLane& operator=(const BinLane&) = delete;

  // A new leaf from counts and weights of the class slots (slot 0 ignored)
  // and the cell's volume; Npoint is 0 and the creator takes the first hold.
  Bin* make(const int32_t* counts, const double* weights, double volume);
  // Drops one hold; at zero the bin goes back to this lane and its children
  // (upper, then lower) lose a hold each. No other thread may touch the bin
  // or its descendants meanwhile.
  void release(Bin* bin);
  // Bins made here less bins that came back here: negative when others
  // made them.
  int64_t live() const { return live_; }
  int64_t peak_live() const { return peak_live_; }
  std::size_t reserved_bytes() const { return reserved_bytes_; }

 private:
  Bin* allocate();
  // A new bin with its class slots, to be filled.
  Bin* start_bin();

  const Settings& settings_;
  int32_t nb_c_;
  std::size_t record_bytes_;
  // A block of records: a large one on large pages, where the tree's bins
  // are read at scattered places and each fresh page costs a fault.
  class Block {
   public:
    explicit Block(std::size_t bytes);
    ~Block();
    Block(Block&& other) noexcept : data_(other.data_), bytes_(other.bytes_) { other.data_ = nullptr; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block& operator=(Block&&) = delete;
    unsigned char* data() const { return data_; }

   private:
    unsigned char* data_;
    std::size_t bytes_;
  };
  std::vector<Block> blocks_;
  std::size_t block_records_ = 0;  // records in the newest block
  std::size_t block_used_ = 0;     // records handed out of it
  Bin* free_list_ = nullptr;       // linked through upper
  int64_t live_ = 0;
  int64_t peak_live_ = 0;
  std::size_t reserved_bytes_ = 0;
  MemoryBudget* budget_;
  std::atomic<std::size_t>& pool_records_;  // records of all the pool's lanes
};

class BinPool {
 public:
  // Bins with a slot for each class of settings.slots, labelled by the rule
  // of settings.MODE; the settings outlive the pool. Its blocks are charged
  // to budget, when given.
  explicit BinPool(const Settings& settings, MemoryBudget* budget = nullptr);
  BinPool(const BinPool&) = delete;
  BinPool& operator=(const BinPool&) = delete;

  // Lane 0, the caller's.
  Bin* make(const int32_t* counts, const double* weights, double volume) {
    return lanes_[0]->make(counts, weights, volume);
  }
  void release(Bin* bin) { lanes_[0]->release(bin); }

  // At least count lanes, one for each thread that makes or releases bins
  // at the same time; lane 0 is the caller's.
  void add_lanes(std::size_t count);
  std::size_t lanes() const { return lanes_.size(); }
  BinLane& lane(std::size_t i) { return *lanes_[i]; }

  // Between bursts of work on several lanes: notes how many bins are live
  // then, for peak_live().
  void note_live();

  std::size_t live() const;
  // Exact on one lane; with several, the most seen by note_live().
  std::size_t peak_live() const;
  std::size_t record_bytes() const { return record_bytes_; }
  std::size_t reserved_bytes() const;
  MemoryBudget* budget() const { return budget_; }

 private:
  LargeBlockReuse reuse_;  // first: the lanes' blocks go before it ends
  std::size_t record_bytes_;
  const Settings& settings_;
  MemoryBudget* budget_;
  std::atomic<std::size_t> records_{0};
  std::vector<std::unique_ptr<BinLane>> lanes_;
  std::size_t noted_peak_ = 0;
};
