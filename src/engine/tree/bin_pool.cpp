#include "engine/tree/bin_pool.h"

#include <new>

#include "engine/failure.h"
#include "engine/tree/labelling.h"

namespace {

constexpr std::size_t kFirstBlockRecords = 64;
constexpr std::size_t kLargestBlockRecords = std::size_t{1} << 16;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

BinPool::BinPool(const Settings& settings, MemoryBudget* budget)
    : settings_(settings),
      nb_c_(settings.slots.count()),
      record_bytes_(round_up(sizeof(Bin) + (static_cast<std::size_t>(nb_c_) + 1) * (sizeof(double) + sizeof(int32_t)),
                             alignof(Bin) > alignof(double) ? alignof(Bin) : alignof(double))),
      budget_(budget) {}

BinPool::~BinPool() {
  if (budget_ != nullptr) budget_->give_back(reserved_bytes_);
}

Bin* BinPool::allocate() {
  if (free_list_ != nullptr) {
    Bin* bin = free_list_;
    free_list_ = bin->upper;
    return bin;
  }
  if (block_used_ == block_records_) {
    block_records_ = block_records_ == 0 ? kFirstBlockRecords : block_records_ * 2;
    if (block_records_ > kLargestBlockRecords) block_records_ = kLargestBlockRecords;
    // Fewer records than INT32_MAX keep every level size, rank and leaf
    // count of a learning within 32 bits.
    if (reserved_records_ + block_records_ >= static_cast<std::size_t>(INT32_MAX)) {
      fail("learning needs more than 2147483647 bins; use fewer training points or lower max_cuts");
    }
    const std::size_t bytes = block_records_ * record_bytes_;
    if (budget_ != nullptr) budget_->charge(bytes);
    std::unique_ptr<unsigned char[]> block;
    try {
      block.reset(new unsigned char[bytes]);
      blocks_.push_back(std::move(block));
    } catch (...) {
      if (budget_ != nullptr) budget_->give_back(bytes);
      throw;
    }
    reserved_bytes_ += bytes;
    reserved_records_ += block_records_;
    block_used_ = 0;
  }
  unsigned char* record = blocks_.back().get() + block_used_ * record_bytes_;
  ++block_used_;
  return reinterpret_cast<Bin*>(record);
}

Bin* BinPool::make(const int32_t* counts, const double* weights, double volume) {
  Bin* bin = new (allocate()) Bin();
  ++live_;
  if (live_ > peak_live_) peak_live_ = live_;
  bin->nb_c = static_cast<int16_t>(nb_c_);

  int32_t sum = 0;
  double total = 0.0;
  for (int32_t c = 1; c <= nb_c_; ++c) {
    bin->counts()[c] = counts[c];
    bin->weights()[c] = weights[c];
    sum += counts[c];
    total += weights[c];
  }
  bin->counts()[0] = sum;
  bin->weights()[0] = total;
  bin->volume = volume;
  // Unlabelled when the total weight is not positive. Otherwise some class
  // weighs more than zero, so the heaviest class is the first one whose
  // weight beats zero and every weight before it.
  if (settings_.MODE == 3) {
    bin->label = volume_label(bin->volume, bin->weights(), settings_.slots);
  } else if (total > 0.0) {
    bin->label = heaviest_class(bin->weights(), settings_.slots);
  }
  return bin;
}

void BinPool::release(Bin* bin) {
  --bin->Npoint;
  if (bin->Npoint < 0) fail_internal("Npoint negative, this should not happen\n");
  if (bin->Npoint > 0) return;
  if (bin->upper != nullptr) release(bin->upper);
  if (bin->lower != nullptr) release(bin->lower);
  bin->upper = free_list_;
  free_list_ = bin;
  --live_;
}
