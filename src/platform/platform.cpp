// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// Doubles as the "no answer" value that lets available_memory_bytes fall through from one source
// to the next.
constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

// Linux: what the kernel reckons can be had without swapping.
std::size_t linux_mem_available() {
  // Where this file does not exist the stream fails to open, the loop never runs and kUnknown
  // comes back, so no platform check is needed.
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.compare(0, 13, "MemAvailable:") != 0) continue;
    // Extraction skips the padding and leaves the unit unread: "MemAvailable:   2048 kB" yields
    // 2048, returned as 2097152 bytes.
    std::istringstream fields(line.substr(13));
    unsigned long long kilobytes = 0;
    // Dividing the limit first keeps the product from wrapping where size_t is 32 bits; a larger
    // figure ends as kUnknown.
    if (fields >> kilobytes && kilobytes <= kUnknown / 1024) return static_cast<std::size_t>(kilobytes * 1024);
  }
  return kUnknown;
}

std::size_t physical_memory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is set beforehand.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) && status.ullAvailPhys <= kUnknown) {
    return static_cast<std::size_t>(status.ullAvailPhys);
  }
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, so both signs are checked before the casts and the division.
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
  // An unset variable can also return success with a null pointer, hence both tests; value is then
  // left untouched.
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

// Linux: the CPUs this process may run on (its affinity, as taskset or a
// container's cpuset leave it); 0 when the system does not say.
unsigned affinity_cpus() {
#if defined(__linux__) && defined(CPU_COUNT)
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Pid 0 means the calling thread. The call fails if the kernel's mask is larger than cpu_set_t,
  // and hardware_threads then asks the standard library.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return static_cast<unsigned>(CPU_COUNT(&cpus));
#endif
  return 0;
}

int32_t hardware_threads() {
  unsigned threads = affinity_cpus();
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) return 1;
  return threads > 1024 ? 1024 : static_cast<int32_t>(threads);
}
