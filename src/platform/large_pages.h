// SPDX-License-Identifier: GPL-3.0-or-later
// Large arrays on large pages. Learning's columns and trees are read at
// scattered places, and on 4 KiB pages every such read can also miss the
// address cache and every first touch fault; 2 MiB pages cut both.
//
// Where the system maps anonymous memory, a large block is mapped on its
// own, on a large-page boundary, and given back whole when it is freed:
// taken from the heap with that alignment, freed blocks would stay
// resident beside new ones. Elsewhere it comes from the heap, aligned.
// Where the system offers large pages only on request (Linux's "madvise"
// setting, the common default) the block asks for them; elsewhere, or
// when the system says no, it stays on ordinary pages and works the same.
#pragma once

#include <cstddef>

// Blocks of a large page or more are large blocks.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// bytes >= kLargePage. Throws std::bad_alloc when the system has no room.
void* allocate_large_block(std::size_t bytes);
// A block allocate_large_block gave, with the same bytes.
void free_large_block(void* block, std::size_t bytes) noexcept;
