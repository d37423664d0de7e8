// SPDX-License-Identifier: GPL-3.0-or-later
#include "process_memory.h"

// Memory figures come from Linux's /proc and getrusage; elsewhere they read 0.
#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

int64_t current_rss_bytes() {
  // Second field of statm: resident pages.
  std::ifstream statm("/proc/self/statm");
  int64_t size_pages = 0;
  int64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return 0;
  return resident_pages * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

int64_t peak_rss_bytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}
#else
int64_t current_rss_bytes() { return 0; }
int64_t peak_rss_bytes() { return 0; }
#endif
