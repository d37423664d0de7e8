// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer: the default thread count follows the CPUs the
// process may run on, not the machine's.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

#if defined(__linux__)
#include <sched.h>
#endif

TEST(Platform, HardwareThreadsStayBetweenOneAnd1024) {
  const int32_t threads = hardware_threads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 1024);
}

#if defined(__linux__) && defined(CPU_COUNT)

// The mask is the calling thread's: a thread pinned to some of the CPUs
// this one may use sees that many, and the others are left as they were.
TEST(Platform, HardwareThreadsAreTheCpusOfTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  const int allowed = CPU_COUNT(&mine);
  EXPECT_EQ(hardware_threads(), allowed > 1024 ? 1024 : allowed);

  for (const int wanted : {1, 2}) {
    if (wanted > allowed) continue;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (!CPU_ISSET(cpu, &mine)) continue;
      CPU_SET(cpu, &pinned);
      ++taken;
    }
    bool pinned_ok = false;
    int32_t seen = 0;
    std::thread pinned_thread([&] {
      pinned_ok = sched_setaffinity(0, sizeof pinned, &pinned) == 0;
      if (pinned_ok) seen = hardware_threads();
    });
    pinned_thread.join();
    if (!pinned_ok) GTEST_SKIP() << "sched_setaffinity refused";
    EXPECT_EQ(seen, wanted);
  }
  // This thread's mask was never touched.
  EXPECT_EQ(hardware_threads(), allowed > 1024 ? 1024 : allowed);
}

#endif
