// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/large_pages.h"

#include <cstdint>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

#if (defined(__unix__) || defined(__APPLE__)) && defined(MAP_ANONYMOUS)

// Mapped with a large page to spare, then trimmed to the boundary inside.
void* allocate_large_block(std::size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  const std::size_t length = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  const std::size_t mapped = length + kLargePage;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (at + kLargePage - 1) / kLargePage * kLargePage;
  const std::size_t head = aligned - at;
  if (head > 0) munmap(start, head);
  munmap(reinterpret_cast<void*>(aligned + length), kLargePage - head);  // never empty: head < kLargePage
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  (void)madvise(block, length, MADV_HUGEPAGE);  // a hint: refused, the block stays as it is
#endif
  return block;
}

void free_large_block(void* block, std::size_t bytes) noexcept {
  munmap(block, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

#else

// Elsewhere from the heap, on the same boundary (Windows grants large pages
// only to processes allowed to lock memory).
void* allocate_large_block(std::size_t bytes) { return ::operator new(bytes, std::align_val_t{kLargePage}); }

void free_large_block(void* block, std::size_t) noexcept { ::operator delete(block, std::align_val_t{kLargePage}); }

#endif
