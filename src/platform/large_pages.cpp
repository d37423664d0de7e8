// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/large_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void advise_large_pages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  (void)madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}
