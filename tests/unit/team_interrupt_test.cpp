// SPDX-License-Identifier: GPL-3.0-or-later
// Interrupts while a team works: the calling thread alone asks the hooks,
// at its tasks' checks and while it waits for the other workers; they end
// their tasks at their next check once it has seen one, and the run, the
// learning or the classification ends with the interrupt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/failure.h"
#include "engine/hooks.h"
#include "engine/learn/classify_on_team.h"
#include "engine/learn/optimal_tree.h"
#include "engine/learn/worker_team.h"
#include "test_support.h"

namespace {

// Answers "interrupted" from its calls-th question on, and notes whether a
// question ever came from another thread than the one that made it.
struct InterruptAfter {
  explicit InterruptAfter(int after) : calls(after) {}
  int calls;
  std::atomic<int> asked{0};
  std::atomic<bool> other_thread{false};
  std::thread::id caller = std::this_thread::get_id();

  Hooks hooks() {
    Hooks h;
    h.write = [](void*, Channel, const char*) {};
    h.interrupted = [](void* context) {
      auto* self = static_cast<InterruptAfter*>(context);
      if (std::this_thread::get_id() != self->caller) self->other_thread = true;
      return ++self->asked >= self->calls;
    };
    h.context = this;
    return h;
  }
};

TEST(TeamInterrupts, WorkersEndTheirTasksOnceTheCallingThreadSeesOne) {
  WorkerTeam team(4);
  InterruptAfter interrupt(3);
  const Hooks hooks = interrupt.hooks();
  const WorkerTeam::Watch watch(team, hooks);
  // Every task would run for ever but for its checks.
  std::atomic<int32_t> ended{0};
  FailureKind kind = FailureKind::input;
  try {
    team.run(8, [&](int32_t, int32_t worker) {
      try {
        for (;;) {
          team.check_interrupt(worker);
          std::this_thread::yield();
        }
      } catch (...) {
        ++ended;
        throw;
      }
    });
  } catch (const Failure& failure) {
    kind = failure.kind();
  }
  EXPECT_EQ(kind, FailureKind::interrupted);
  EXPECT_EQ(interrupt.asked, 3);  // none asked once it answered
  EXPECT_FALSE(interrupt.other_thread);
  EXPECT_GE(ended, 1);
  EXPECT_LE(ended, 4);  // the tasks not begun stay so
  // The next run is not interrupted by what came before.
  std::atomic<int32_t> ran{0};
  InterruptAfter never(1 << 30);
  const Hooks quiet = never.hooks();
  const WorkerTeam::Watch again(team, quiet);
  team.run(8, [&](int32_t, int32_t worker) {
    team.check_interrupt(worker);
    ++ran;
  });
  EXPECT_EQ(ran, 8);
}

TEST(TeamInterrupts, WithoutAWatchChecksAskNothing) {
  WorkerTeam team(3);
  std::atomic<int32_t> checks{0};
  team.run(6, [&](int32_t, int32_t worker) {
    for (int i = 0; i < 1000; ++i) team.check_interrupt(worker);
    checks += 1000;
  });
  EXPECT_EQ(checks, 6000);
}

LearningProblem random_problem(std::size_t n, uint16_t cuts, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  LearningProblem p;
  p.dim = 2;
  for (std::size_t i = 0; i < 2 * n; ++i) p.coords.push_back(unit(rng));
  for (std::size_t i = 0; i < n; ++i) p.labels.push_back(1 + static_cast<int32_t>(rng() % 2));
  p.weights.assign(n, 1.0 / static_cast<double>(n));
  p.max_cuts.assign(2, cuts);
  p.cst_pen = p.empty_pen = 1e-7;
  return p;
}

// Learning on teams of 2 and 8, interrupted at the 1st to the 200th
// question: it ends with the interrupt at once, and only the calling
// thread asks.
TEST(TeamInterrupts, LearningOnATeamStopsAtTheCallingThreadsNextQuestion) {
  const LearningProblem p = random_problem(60000, 9, 5);
  const Settings settings = p.settings();
  for (int32_t threads : {2, 8}) {
    for (int calls : {1, 4, 40, 200}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, interrupted at question " + std::to_string(calls));
      InterruptAfter interrupt(calls);
      LearningOptions options(LearningPath::packed);
      options.threads = threads;
      options.task_cells = 64;
      std::string message;
      try {
        learn(settings, p.points(), p.max_cuts, p.weights, interrupt.hooks(), options);
      } catch (const Failure& failure) {
        message = failure.kind() == FailureKind::interrupted ? failure.what() : "another failure";
      }
      EXPECT_EQ(message, "interrupted");
      EXPECT_EQ(interrupt.asked, calls);
      EXPECT_FALSE(interrupt.other_thread);
    }
  }
}

// Points enough for three runs of the team (a run takes 2^20 points): the
// calling thread asks at least once in each run and once between runs, so
// the fifth question comes before the classification ends however the
// workers share the tasks out.
TEST(TeamInterrupts, ClassificationOnATeamStopsToo) {
  const LearningProblem p = random_problem(20000, 8, 9);
  CapturedOutput output;
  const Tree tree = learn(p.settings(), p.points(), p.max_cuts, p.weights, output.hooks());
  const LearningProblem many = random_problem(2 * (std::size_t{1} << 20) + 5000, 8, 10);
  std::vector<int16_t> labels(many.labels.size());
  for (int32_t threads : {1, 4}) {
    WorkerTeam team(threads);
    InterruptAfter interrupt(5);
    FailureKind kind = FailureKind::input;
    try {
      classify_points_on_team(tree, many.points(), labels.data(), nullptr, interrupt.hooks(), team);
    } catch (const Failure& failure) {
      kind = failure.kind();
    }
    EXPECT_EQ(kind, FailureKind::interrupted) << threads << " threads";
    EXPECT_EQ(interrupt.asked, 5);
    EXPECT_FALSE(interrupt.other_thread);
  }
}

}  // namespace
