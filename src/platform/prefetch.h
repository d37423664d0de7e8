// SPDX-License-Identifier: GPL-3.0-or-later
// A hint that memory will be read soon: the cache line holding the address
// is fetched while other work goes on. Only a hint, so it is a no-op where
// the processor's instruction is not available through a standard header.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>

inline void prefetch(const void* address) { _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0); }

#else

inline void prefetch(const void*) {}

#endif
