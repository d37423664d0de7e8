// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/large_pages.h"

#include <cstdint>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

#if (defined(__unix__) || defined(__APPLE__)) && defined(MAP_ANONYMOUS)

#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::size_t whole_pages(std::size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

// A hint: refused, the pages stay as they are.
void advise(char* block, std::size_t length, Pages pages) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  (void)madvise(block, length, pages == Pages::kLarge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)block;
  (void)length;
  (void)pages;
#endif
}

// length whole large pages, mapped with a large page to spare, then trimmed
// to the boundary inside.
char* map_block(std::size_t length, Pages pages) {
  void* start = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (at + kLargePage - 1) / kLargePage * kLargePage;
  const std::size_t head = aligned - at;
  if (head > 0) munmap(start, head);
  munmap(reinterpret_cast<void*>(aligned + length), kLargePage - head);  // never empty: head < kLargePage
  char* block = reinterpret_cast<char*>(aligned);
  advise(block, length, pages);
  return block;
}

#if defined(__linux__) && defined(MREMAP_FIXED) && defined(MREMAP_MAYMOVE)

// Freed blocks kept while a LargeBlockReuse lives, by pages: each on a
// large-page boundary, whole large pages long, mapped on its own.
struct Kept {
  char* at;
  std::size_t length;
};

// Between scopes, what the last one kept rests: handed to the system as
// free to take back whenever it needs the memory (Linux's MADV_FREE), and
// kept mapped, so that the next scope's blocks come from pages that are
// very likely still there. Up to an eighth of the machine's memory rests.
struct KeptBlocks {
  std::mutex mutex;
  int scopes = 0;
  std::vector<Kept> kept[2];
  std::vector<Kept> resting[2];

  ~KeptBlocks() {  // the module unloaded, or the process ending
    for (int kind = 0; kind < 2; ++kind) {
      for (const Kept& block : kept[kind]) munmap(block.at, block.length);
      for (const Kept& block : resting[kind]) munmap(block.at, block.length);
    }
  }
};

std::size_t most_resting() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(page);
}

// Whether the system may take block's pages back at will, and has been told so.
bool free_to_take(const Kept& block) {
#if defined(MADV_FREE)
  return madvise(block.at, block.length, MADV_FREE) == 0;
#else
  (void)block;
  return false;
#endif
}

KeptBlocks& kept_blocks() {
  static KeptBlocks blocks;
  return blocks;
}

std::vector<Kept>& kept_on(KeptBlocks& blocks, Pages pages) { return blocks.kept[pages == Pages::kLarge ? 1 : 0]; }

// Up to the end of the last large page of block that was touched: a
// vector fills its block from the front, and pages never touched would
// only stand, in a block pieced of kept ones, where touched ones could.
std::size_t touched_length(char* block, std::size_t length) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return length;  // where it cannot tell: all of it
  const auto small = static_cast<std::size_t>(page);
  std::vector<unsigned char> resident((length + small - 1) / small);
  if (mincore(block, length, resident.data()) != 0) return length;
  std::size_t last = resident.size();
  while (last > 0 && (resident[last - 1] & 1) == 0) --last;
  return whole_pages(last * small);
}

// The kept block of the fewest bytes that holds length, or kept.size().
std::size_t best_fit(const std::vector<Kept>& kept, std::size_t length) {
  std::size_t best = kept.size();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].length >= length && (best == kept.size() || kept[i].length < kept[best].length)) best = i;
  }
  return best;
}

// A fresh block whose pages, from the start, are kept ones moved there
// (largest first) while they fit, the rest fresh. A move the system
// refuses leaves that piece kept and the place fresh.
char* piece_together(std::vector<Kept>& kept, std::size_t length, Pages pages) {
  char* block = map_block(length, pages);
  std::size_t filled = 0;
  while (filled < length && !kept.empty()) {
    std::size_t largest = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) {
      if (kept[i].length > kept[largest].length) largest = i;
    }
    Kept& piece = kept[largest];
    const std::size_t moved = piece.length < length - filled ? piece.length : length - filled;
    if (mremap(piece.at, moved, moved, MREMAP_MAYMOVE | MREMAP_FIXED, block + filled) == MAP_FAILED) {
      // The place may have been unmapped on the way: map it fresh again.
      if (mmap(block + filled, length - filled, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) == MAP_FAILED) {
        munmap(block, length);
        throw std::bad_alloc();
      }
      advise(block + filled, length - filled, pages);
      break;
    }
    filled += moved;
    if (moved == piece.length) {
      piece = kept.back();
      kept.pop_back();
    } else {
      piece.at += moved;
      piece.length -= moved;
    }
  }
  return block;
}

}  // namespace

void* allocate_large_block(std::size_t bytes, Pages pages) {
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  const std::size_t length = whole_pages(bytes);
  KeptBlocks& blocks = kept_blocks();
  std::unique_lock<std::mutex> lock(blocks.mutex);
  std::vector<Kept>& kept = kept_on(blocks, pages);
  std::vector<Kept>& other = kept_on(blocks, pages == Pages::kLarge ? Pages::kOrdinary : Pages::kLarge);
  if (kept.empty() && other.empty()) {
    lock.unlock();  // threads map blocks side by side
    return map_block(length, pages);
  }
  const std::size_t fit = best_fit(kept, length);
  if (fit == kept.size()) {
    // As many fresh pages as this needs, kept ones of the other kind go
    // back: what lies kept unused would otherwise stand beside them.
    std::size_t held = 0;
    for (const Kept& piece : kept) held += piece.length;
    for (std::size_t freed = 0; freed + held < length && !other.empty(); other.pop_back()) {
      munmap(other.back().at, other.back().length);
      freed += other.back().length;
    }
    return piece_together(kept, length, pages);
  }
  Kept& found = kept[fit];
  char* block = found.at;
  if (found.length > length) {  // the rest stays kept
    found.at += length;
    found.length -= length;
  } else {
    found = kept.back();
    kept.pop_back();
  }
  return block;
}

void free_large_block(void* block, std::size_t bytes, Pages pages) noexcept {
  char* const at = static_cast<char*>(block);
  const std::size_t length = whole_pages(bytes);
  KeptBlocks& blocks = kept_blocks();
  {
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    if (blocks.scopes > 0) {
      try {
        const std::size_t kept = touched_length(at, length);
        if (kept > 0) kept_on(blocks, pages).push_back({at, kept});
        if (kept < length) munmap(at + kept, length - kept);
        return;
      } catch (const std::bad_alloc&) {
        // no room to note it: unmapped below
      }
    }
  }
  munmap(block, length);
}

void unmap_resting_blocks() noexcept {
  KeptBlocks& blocks = kept_blocks();
  const std::lock_guard<std::mutex> lock(blocks.mutex);
  for (std::vector<Kept>& resting : blocks.resting) {
    for (const Kept& block : resting) munmap(block.at, block.length);
    std::vector<Kept>().swap(resting);
  }
}

LargeBlockReuse::LargeBlockReuse() {
  KeptBlocks& blocks = kept_blocks();
  const std::lock_guard<std::mutex> lock(blocks.mutex);
  if (blocks.scopes++ > 0) return;
  for (int kind = 0; kind < 2; ++kind) std::swap(blocks.kept[kind], blocks.resting[kind]);
}

LargeBlockReuse::~LargeBlockReuse() {
  KeptBlocks& blocks = kept_blocks();
  const std::lock_guard<std::mutex> lock(blocks.mutex);
  if (--blocks.scopes > 0) return;
  std::size_t room = most_resting();
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<Kept>& kept = blocks.kept[kind];
    std::vector<Kept>& resting = blocks.resting[kind];  // empty: taken by the first scope
    for (const Kept& block : kept) {
      if (block.length <= room && free_to_take(block)) {
        try {
          resting.push_back(block);
          room -= block.length;
          continue;
        } catch (const std::bad_alloc&) {
          // no room to note it: unmapped below
        }
      }
      munmap(block.at, block.length);
    }
    std::vector<Kept>().swap(kept);
  }
}

#else

}  // namespace

void* allocate_large_block(std::size_t bytes, Pages pages) {
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  return map_block(whole_pages(bytes), pages);
}

void free_large_block(void* block, std::size_t bytes, Pages) noexcept { munmap(block, whole_pages(bytes)); }

// Without a way to move pages, a block too large for every kept one could
// only be mapped beside them: nothing is kept.
LargeBlockReuse::LargeBlockReuse() = default;
LargeBlockReuse::~LargeBlockReuse() = default;
void unmap_resting_blocks() noexcept {}

#endif

#else

// Elsewhere from the heap, on the same boundary (Windows grants large pages
// only to processes allowed to lock memory).
void* allocate_large_block(std::size_t bytes, Pages) { return ::operator new(bytes, std::align_val_t{kLargePage}); }

void free_large_block(void* block, std::size_t, Pages) noexcept { ::operator delete(block, std::align_val_t{kLargePage}); }

LargeBlockReuse::LargeBlockReuse() = default;
LargeBlockReuse::~LargeBlockReuse() = default;
void unmap_resting_blocks() noexcept {}

#endif
