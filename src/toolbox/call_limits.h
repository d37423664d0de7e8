// SPDX-License-Identifier: GPL-3.0-or-later
// The threads and memory a call may use when its caller names none, for
// every front end: ZELKOR_THREADS and ZELKOR_MEMORY_LIMIT when they are set
// (read at each call, so that a change between calls counts), else the
// whole machine. Nothing here is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most threads any call takes.
constexpr int32_t kMostThreads = 1024;

// A call's memory limit; source says where it came from, for the
// out-of-memory message.
struct CallMemoryLimit {
  std::size_t bytes;
  std::string source;
  bool from_environment;  // ZELKOR_MEMORY_LIMIT set it
};

// ZELKOR_MEMORY_LIMIT when set (a bad value fails with a message), else the
// memory available less a margin.
CallMemoryLimit call_memory_limit();

// The threads a call learns on, from the value of ZELKOR_THREADS (null when
// it is not set): every core of the machine unless it names a number.
int32_t thread_count(const char* setting);

// The same for the process's ZELKOR_THREADS.
int32_t default_thread_count();
