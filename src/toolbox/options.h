// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's options: one table of every option's name, the functions
// that take it, its type and range, and how its default is found; the
// name/value pairs of a call read against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/host_value.h"

// The options as given: canonical names (the table's spelling) and values,
// each name once (the last of repeated names wins).
struct GivenOptions {
  std::vector<std::string> names;
  std::vector<const HostValue*> values;
  const HostValue* find(const char* name) const;
  bool has(const char* name) const { return find(name) != nullptr; }
};

// Reads name/value pairs against the table for function ("zelkor_fit",
// ...); first_input is the 1-based position of the first pair's name in
// the user's call, for messages. Unknown names, names that are not text
// rows and an odd count fail.
GivenOptions read_option_pairs(const std::vector<HostValue>& args, const std::string& function, int first_input);

// The threads of a call: 'Threads' when given (1..1024), else the default
// (ZELKOR_THREADS, else every core).
int32_t threads_option(const GivenOptions& given, const std::string& function);

// The memory limit of a call: 'MemoryLimit' when given (bytes, or a text
// such as '512M'), else ZELKOR_MEMORY_LIMIT, else the memory available
// less a margin.
struct CallMemory {
  std::size_t bytes;
  std::string source;
};
CallMemory memory_option(const GivenOptions& given, const std::string& function);
