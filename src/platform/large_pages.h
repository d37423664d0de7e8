// SPDX-License-Identifier: GPL-3.0-or-later
// Large arrays on large pages. Learning's columns and trees are read at
// scattered places, and on 4 KiB pages every such read can also miss the
// address cache and every first touch fault; 2 MiB pages cut both. Where the
// system offers them only on request (Linux's "madvise" setting, the
// common default), a block is asked for on them; elsewhere, or when the
// system says no, the block stays on ordinary pages and nothing else
// changes.
#pragma once

#include <cstddef>

// Blocks of a large page or more start on a large-page boundary, so that
// the kernel can back all of their whole large pages.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// A hint, never an error: the block works the same whatever the answer.
void advise_large_pages(void* block, std::size_t bytes) noexcept;
