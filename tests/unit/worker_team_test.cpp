// SPDX-License-Identifier: GPL-3.0-or-later
// A team runs every task once, the first on the calling thread, raises the
// lowest failed task's error after all have ended, and starts a thread only
// when a run has a task for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/learn/worker_team.h"

namespace {

TEST(WorkerTeam, StartsThreadsOnlyForRunsThatShareWork) {
  struct Case {
    int32_t tasks, started_after;
  };
  // One team through a sequence of runs: threads come as runs need them and stay.
  const Case runs[] = {{0, 0}, {1, 0}, {3, 2}, {2, 2}, {40, 7}, {1, 7}};
  WorkerTeam team(8);
  for (const Case& run : runs) {
    std::vector<std::atomic<int32_t>> ran(static_cast<std::size_t>(run.tasks));
    std::vector<int32_t> worker_of(static_cast<std::size_t>(run.tasks), -1);
    team.run(run.tasks, [&](int32_t task, int32_t worker) {
      ran[static_cast<std::size_t>(task)].fetch_add(1);
      worker_of[static_cast<std::size_t>(task)] = worker;
    });
    EXPECT_EQ(team.started(), run.started_after) << run.tasks << " tasks";
    for (int32_t t = 0; t < run.tasks; ++t) {
      EXPECT_EQ(ran[static_cast<std::size_t>(t)].load(), 1) << "task " << t << " of " << run.tasks;
      EXPECT_GE(worker_of[static_cast<std::size_t>(t)], 0);
      EXPECT_LE(worker_of[static_cast<std::size_t>(t)], team.started());
    }
  }
  EXPECT_EQ(team.size(), 8);
  EXPECT_EQ(WorkerTeam(1).size(), 1);
}

// Levels make their longest task (the chain of insertions) task 0, so that
// the caller has no thread to wait for: the workers, awake from the run
// before, must not take it first.
TEST(WorkerTeam, TheCallingThreadTakesTheFirstTask) {
  for (int32_t threads : {1, 3, 8}) {
    WorkerTeam team(threads);
    for (int32_t round = 0; round < 50; ++round) {
      const int32_t tasks = round % 2 == 0 ? 40 : 2;
      std::thread::id thread_of_first;
      int32_t worker_of_first = -1;
      team.run(tasks, [&](int32_t task, int32_t worker) {
        if (task != 0) return;
        thread_of_first = std::this_thread::get_id();
        worker_of_first = worker;
      });
      ASSERT_EQ(worker_of_first, 0) << threads << " threads, round " << round;
      ASSERT_EQ(thread_of_first, std::this_thread::get_id()) << threads << " threads, round " << round;
    }
  }
}

TEST(WorkerTeam, RaisesTheLowestFailedTaskAfterAllHaveRun) {
  for (int32_t threads : {1, 4}) {
    WorkerTeam team(threads);
    std::atomic<int32_t> ran{0};
    try {
      team.run(16, [&](int32_t task, int32_t) {
        ran.fetch_add(1);
        if (task == 5 || task == 11) throw std::runtime_error("task " + std::to_string(task));
      });
      ADD_FAILURE() << "no failure raised on " << threads << " threads";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "task 5") << threads << " threads";
    }
    EXPECT_EQ(ran.load(), 16) << threads << " threads";
  }
}

}  // namespace
