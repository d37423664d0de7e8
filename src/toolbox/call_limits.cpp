// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/call_limits.h"

#include "engine/engine.h"
#include "platform/platform.h"

// The returned source names the variable in both cases, so a message built from it can tell the
// user what to set.
CallMemoryLimit call_memory_limit() {
  const char* const variable = "ZELKOR_MEMORY_LIMIT";
  std::string text;
  if (environment_value(variable, text) && !text.empty()) {  // set to nothing: as if unset
    return {parse_memory_limit(text, std::string("The environment variable ") + variable),
            std::string("set by ") + variable, true};
  }
  return {default_memory_limit(available_memory_bytes()),
          std::string("the memory available less a margin; ") + variable + " sets another", false};
}

int32_t thread_count(const char* setting) {
  if (setting == nullptr || setting[0] == '\0') return hardware_threads();
  int32_t threads = 0;
  const char* c = setting;
  // Stopping once the count passes kMostThreads keeps it from overflowing: it reaches 10249 at
  // most. "2000" ends above the limit, "8x" stops at the x, and both fail below, as does "0".
  for (; *c >= '0' && *c <= '9' && threads <= kMostThreads; ++c) threads = threads * 10 + (*c - '0');
  if (*c != '\0' || threads < 1 || threads > kMostThreads) {
    fail(std::string("ZELKOR_THREADS is \"") + setting + "\"; it must be a whole number of threads from 1 to " +
         std::to_string(kMostThreads));
  }
  return threads;
}

// A variable set to nothing reaches thread_count as an empty string and counts as unset.
int32_t default_thread_count() {
  std::string text;
  return environment_value("ZELKOR_THREADS", text) ? thread_count(text.c_str()) : thread_count(nullptr);
}
