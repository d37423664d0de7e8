// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tree/bin_pool.h"

#include <new>

#include "engine/failure.h"
#include "platform/large_pages.h"

namespace {

// Hands out fixed-size records for bins from blocks that grow as a lane needs them, and takes
// released ones back on a free list. Each lane has its own blocks, list and live count, while the
// pool's lanes share one atomic record count and, when given, one budget. A new bin takes a free
// record first, then the next unused one in the newest block, and only then a new block. Blocks
// are freed only when their lane is destroyed.
constexpr std::size_t kFirstBlockRecords = 64;
constexpr std::size_t kLargestBlockRecords = std::size_t{1} << 16;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// The size alone decides which allocator serves the block, so the destructor must repeat the same
// test to pair each allocation with its release.
BinLane::Block::Block(std::size_t bytes)
    : data_(bytes < kLargePage ? new unsigned char[bytes] : static_cast<unsigned char*>(allocate_large_block(bytes, Pages::kLarge))),
      bytes_(bytes) {}

BinLane::Block::~Block() {
  // A block that was moved from, as when blocks_ grows, owns nothing.
  if (data_ == nullptr) return;
  if (bytes_ < kLargePage) {
    delete[] data_;
  } else {
    free_large_block(data_, bytes_, Pages::kLarge);
  }
}

BinLane::BinLane(const Settings& settings, std::size_t record_bytes, MemoryBudget* budget,
                 std::atomic<std::size_t>& records)
    : settings_(settings),
      nb_c_(settings.slots.count()),
      record_bytes_(record_bytes),
      budget_(budget),
      pool_records_(records) {}

BinLane::~BinLane() {
  if (budget_ != nullptr) budget_->give_back(reserved_bytes_);
}

Bin* BinLane::allocate() {
  if (free_list_ != nullptr) {
    Bin* bin = free_list_;
    // The link has to be read now, because start_bin constructs a fresh Bin over the record.
    free_list_ = bin->upper;
    return bin;
  }
  // Both are 0 in a new lane, so its first bin comes this way too.
  if (block_used_ == block_records_) {
    // Nothing changes until the new block is there: a refused block leaves
    // the lane as it was, for whatever else still runs on it.
    std::size_t records = block_records_ == 0 ? kFirstBlockRecords : block_records_ * 2;
    if (records > kLargestBlockRecords) records = kLargestBlockRecords;
    // A large block fills its last large page: it is mapped whole anyway.
    if (records * record_bytes_ >= kLargePage) records = round_up(records * record_bytes_, kLargePage) / record_bytes_;
    // Fewer records than INT32_MAX keep every level size, rank and leaf
    // count of a learning within 32 bits.
    if (pool_records_.fetch_add(records) + records >= static_cast<std::size_t>(INT32_MAX)) {
      pool_records_.fetch_sub(records);
      fail("learning needs more than 2147483647 bins; use fewer training points or lower max_cuts");
    }
    const std::size_t bytes = records * record_bytes_;
    try {
      if (budget_ != nullptr) budget_->charge(bytes);
    } catch (...) {
      pool_records_.fetch_sub(records);
      throw;
    }
    try {
      blocks_.reserve(blocks_.size() + 1);  // so that a block just made is never lost
      blocks_.emplace_back(bytes);
    } catch (...) {
      // Undoes the charge and the claim, since the destructor only gives back what reached
      // reserved_bytes_.
      if (budget_ != nullptr) budget_->give_back(bytes);
      pool_records_.fetch_sub(records);
      throw;
    }
    reserved_bytes_ += bytes;
    block_records_ = records;
    block_used_ = 0;
  }
  unsigned char* record = blocks_.back().data() + block_used_ * record_bytes_;
  ++block_used_;
  return reinterpret_cast<Bin*>(record);
}

Bin* BinLane::start_bin() {
  Bin* bin = new (allocate()) Bin();
  ++live_;
  if (live_ > peak_live_) peak_live_ = live_;
  // Must be set before the slots are filled: counts() finds its array behind nb_c + 1 weights.
  bin->nb_c = static_cast<int16_t>(nb_c_);
  return bin;
}

Bin* BinLane::make(const int32_t* counts, const double* weights, double volume) {
  Bin* bin = start_bin();
  fill_leaf(*bin, counts, weights, volume, settings_);
  return bin;
}

void BinLane::release(Bin* bin) {
  const int32_t holds = --bin->Npoint;
  // A bin starts with no holds, so releasing one that nobody held lands here.
  if (holds < 0) fail_internal("Npoint negative, this should not happen\n");
  if (holds > 0) return;
  // The children go first, because upper is about to become the free-list link. A child that still
  // has another holder stays live.
  if (bin->upper != nullptr) release(bin->upper);
  if (bin->lower != nullptr) release(bin->lower);
  bin->upper = free_list_;
  free_list_ = bin;
  --live_;
}

BinPool::BinPool(const Settings& settings, MemoryBudget* budget)
    : record_bytes_(round_up(sizeof(Bin) + settings.slots.size() * (sizeof(double) + sizeof(int32_t)),
                             alignof(Bin) > alignof(double) ? alignof(Bin) : alignof(double))),
      settings_(settings),
      budget_(budget) {
  lanes_.push_back(std::make_unique<BinLane>(settings_, record_bytes_, budget_, records_));
}

void BinPool::add_lanes(std::size_t count) {
  while (lanes_.size() < count) lanes_.push_back(std::make_unique<BinLane>(settings_, record_bytes_, budget_, records_));
}

std::size_t BinPool::live() const {
  int64_t live = 0;
  // A bin made on one lane and released on another counts +1 and -1, so only the sum means
  // anything. The lanes' counts are plain integers, so no lane may be working meanwhile.
  for (const auto& lane : lanes_) live += lane->live();
  return static_cast<std::size_t>(live);
}

void BinPool::note_live() {
  const std::size_t now = live();
  if (now > noted_peak_) noted_peak_ = now;
}

std::size_t BinPool::peak_live() const {
  if (lanes_.size() == 1) return static_cast<std::size_t>(lanes_[0]->peak_live());
  return noted_peak_;
}

std::size_t BinPool::reserved_bytes() const {
  std::size_t bytes = 0;
  for (const auto& lane : lanes_) bytes += lane->reserved_bytes();
  return bytes;
}
