// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks of a large page or more, each mapped on its own and on which
// pages the caller says.
//
// Large (2 MiB) pages pay where reads land at scattered places: on 4 KiB
// pages nearly every such read also misses the address cache. But a fresh
// large page can cost far more to first touch than the small pages it
// replaces (a virtual machine whose host takes freed memory back fills it
// again a large page at a time), so arrays read in streams, which gain
// little from them, stay on ordinary pages.
//
// Where the system maps anonymous memory, a block is mapped on its own, on
// a large-page boundary, and given back whole when it is freed: taken from
// the heap, freed blocks would stay resident beside new ones. Elsewhere it
// comes from the heap, aligned. Where the system offers large pages only on
// request (Linux's "madvise" setting, the common default) a block on large
// pages asks for them, and one on ordinary pages declines them where they
// are the default; when the system says no, the block works the same.
#pragma once

#include <cstddef>

// Blocks of a large page or more are large blocks.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

enum class Pages { kOrdinary, kLarge };

// bytes >= kLargePage. Throws std::bad_alloc when the system has no room.
void* allocate_large_block(std::size_t bytes, Pages pages);
// A block allocate_large_block gave, with the same bytes and pages.
void free_large_block(void* block, std::size_t bytes, Pages pages) noexcept;

// While one of these lives, blocks freed, on any thread, are kept (up to
// their last touched large page) instead of unmapped, and later blocks on
// the same pages are made of them first: a learning frees a level's arrays
// and makes the next level's soon after, and pages already touched cost no
// fault. A block larger than every kept one is pieced together from them
// (where Linux can move pages between addresses), and what it needs fresh,
// kept blocks of the other kind give back, so that memory lying kept
// unused stays small. When the last one goes, what is kept rests until the
// next one comes (up to an eighth of the machine's memory; the rest is
// unmapped): still mapped, but the system is told it may take the pages
// back whenever it needs them, so a call made again soon finds its memory
// without a fault, and one made under memory pressure is no worse off.
// Elsewhere, a scope that changes nothing.
class LargeBlockReuse {
 public:
  LargeBlockReuse();
  ~LargeBlockReuse();
  LargeBlockReuse(const LargeBlockReuse&) = delete;
  LargeBlockReuse& operator=(const LargeBlockReuse&) = delete;
};

// Unmaps what rests between scopes, at once (nothing while a scope lives).
void unmap_resting_blocks() noexcept;
