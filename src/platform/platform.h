// SPDX-License-Identifier: GPL-3.0-or-later
// What the machine offers a call, behind one small interface: the memory
// available now, and the process's environment. Each has a portable
// fallback where the system gives no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The memory a call could use now, in bytes: MemAvailable on Linux, the
// physical memory on other systems; the largest size_t when unknown.
std::size_t available_memory_bytes();

// The environment variable's value; false when it is not set.
bool environment_value(const char* name, std::string& value);

// The memory limit of a call whose caller names none, for every front end:
// ZELKOR_MEMORY_LIMIT when set (read now, so that a change between calls
// counts; a bad value fails with a message), else the memory available less
// a margin. source says which, for the out-of-memory message.
struct CallMemoryLimit {
  std::size_t bytes;
  std::string source;
};
CallMemoryLimit call_memory_limit();

// The threads a call learns on, from the value of ZELKOR_THREADS (null when
// it is not set): every core of the machine unless it names a number.
int32_t thread_count(const char* setting);
