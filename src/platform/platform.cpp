// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include "engine/failure.h"
#include "engine/learn/optimal_tree.h"
#include "engine/memory_budget.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

// Linux: what the kernel reckons can be had without swapping.
std::size_t linux_mem_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.compare(0, 13, "MemAvailable:") != 0) continue;
    std::istringstream fields(line.substr(13));
    unsigned long long kilobytes = 0;
    if (fields >> kilobytes && kilobytes <= kUnknown / 1024) return static_cast<std::size_t>(kilobytes * 1024);
  }
  return kUnknown;
}

std::size_t physical_memory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) && status.ullAvailPhys <= kUnknown) {
    return static_cast<std::size_t>(status.ullAvailPhys);
  }
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0 && static_cast<unsigned long long>(pages) <= kUnknown / static_cast<std::size_t>(page_size)) {
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  }
#endif
  return kUnknown;
}

}  // namespace

std::size_t available_memory_bytes() {
  const std::size_t available = linux_mem_available();
  return available != kUnknown ? available : physical_memory();
}

bool environment_value(const char* name, std::string& value) {
#if defined(_MSC_VER)
  char* text = nullptr;
  std::size_t length = 0;
  if (_dupenv_s(&text, &length, name) != 0 || text == nullptr) return false;
  value = text;
  std::free(text);
  return true;
#else
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
#endif
}

CallMemoryLimit call_memory_limit() {
  const char* const variable = "ZELKOR_MEMORY_LIMIT";
  std::string text;
  if (environment_value(variable, text) && !text.empty()) {  // set to nothing: as if unset
    return {parse_memory_limit(text, std::string("The environment variable ") + variable),
            std::string("set by ") + variable};
  }
  return {default_memory_limit(available_memory_bytes()),
          std::string("the memory available less a margin; ") + variable + " sets another"};
}

int32_t thread_count(const char* setting) {
  constexpr int32_t kMostThreads = 1024;
  if (setting == nullptr || setting[0] == '\0') return available_threads();
  int32_t threads = 0;
  const char* c = setting;
  for (; *c >= '0' && *c <= '9' && threads <= kMostThreads; ++c) threads = threads * 10 + (*c - '0');
  if (*c != '\0' || threads < 1 || threads > kMostThreads) {
    fail(std::string("ZELKOR_THREADS is \"") + setting + "\"; it must be a whole number of threads from 1 to " +
         std::to_string(kMostThreads));
  }
  return threads;
}
