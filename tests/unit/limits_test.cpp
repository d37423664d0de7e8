// SPDX-License-Identifier: GPL-3.0-or-later
// A call ends cleanly however large it is: the memory limit as users write
// it, the budget learning keeps to, the refusal of hopeless calls before
// anything is allocated, and interrupts, in the engine and through the
// standalone host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/failure.h"
#include "engine/hooks.h"
#include "engine/learn/optimal_tree.h"
#include "engine/memory_budget.h"
#include "test_support.h"

namespace {

constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();

TEST(MemoryLimit, ParsedAsWritten) {
  const struct {
    const char* text;
    std::size_t bytes;  // 0: refused
  } cases[] = {
      {"1", 1},
      {"1048576", 1048576},
      {"512K", 512u << 10},
      {"64m", std::size_t{64} << 20},
      {"2G", std::size_t{2} << 30},
      {"18446744073709551615", kMost},
      {"0", 0},
      {"0G", 0},
      {"", 0},
      {"G", 0},
      {"-1", 0},
      {" 1G", 0},
      {"1G ", 0},
      {"1.5G", 0},
      {"1GB", 0},
      {"1T", 0},
      {"0x10", 0},
      {"18446744073709551616", 0},
      {"17179869184G", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    if (c.bytes != 0) {
      EXPECT_EQ(parse_memory_limit(c.text, "The limit"), c.bytes);
      continue;
    }
    try {
      parse_memory_limit(c.text, "The limit");
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind("The limit ", 0), 0u) << failure.what();
      EXPECT_EQ(failure.kind(), FailureKind::input);
    }
  }
}

TEST(MemoryLimit, DefaultLeavesAMargin) {
  const std::size_t gb = std::size_t{1} << 30;
  EXPECT_EQ(default_memory_limit(20 * gb), 16 * gb);
  EXPECT_EQ(default_memory_limit(2 * gb), 2 * gb - (std::size_t{512} << 20));
  EXPECT_EQ(default_memory_limit(400u << 20), 200u << 20);  // less than the margin: half of it
  EXPECT_EQ(default_memory_limit(kMost), kMost);            // unknown: no limit
}

TEST(MemoryBudget, ARefusedChargeTakesNothingAndSaysWhatWasNeeded) {
  MemoryBudget budget(3u << 20, "set by TEST");
  budget.charge(2u << 20);
  try {
    budget.charge(std::size_t{3} << 19);
    FAIL() << "charged past the limit";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::out_of_memory);
    EXPECT_EQ(std::string(failure.what()),
              "out of memory: this learning needs at least 3.50 MB, more than its budget of 3.00 MB (set by TEST); "
              "use fewer training points or lower max_cuts");
  }
  EXPECT_EQ(budget.held(), 2u << 20);
  try {
    budget.require((1u << 20) + 1);  // one byte over: the figures would read alike
    FAIL() << "required past the limit";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "out of memory: this learning needs more than its budget of 3.00 MB (set by TEST); "
              "use fewer training points or lower max_cuts");
  }
  EXPECT_THROW(budget.require(kMost), Failure);
  {
    BudgetCharge level(budget, 1u << 20);
    EXPECT_EQ(budget.held(), 3u << 20);
    BudgetCharge next = std::move(level);
    EXPECT_EQ(budget.held(), 3u << 20);
  }
  EXPECT_EQ(budget.held(), 2u << 20);
  EXPECT_EQ(budget.peak(), 3u << 20);
}

TEST(MemoryBudget, FewestCellsPerLevelCountTheWaysToSpreadTheHalvings) {
  const struct {
    std::vector<uint16_t> max_cuts;
    std::vector<uint64_t> cells;
  } cases[] = {
      {{0}, {1}},
      {{3}, {1, 1, 1, 1}},
      {{1, 1}, {1, 2, 1}},
      {{2, 0, 3}, {1, 2, 3, 3, 2, 1}},
      {{1, 1, 1, 1}, {1, 4, 6, 4, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(fewest_cells_per_level(c.max_cuts), c.cells);
  // 17^16 resolution vectors: the middle levels saturate no count below it.
  const std::vector<uint64_t> wide = fewest_cells_per_level(std::vector<uint16_t>(15, 16));
  EXPECT_EQ(wide.size(), 15u * 16 + 1);
  EXPECT_GT(wide[120], uint64_t{1} << 50);
}

// Random points in the cube, two classes.
LearningProblem random_problem(int32_t dim, std::size_t n, uint16_t cuts, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  LearningProblem p;
  p.dim = dim;
  for (std::size_t i = 0; i < n * static_cast<std::size_t>(dim); ++i) p.coords.push_back(unit(rng));
  for (std::size_t i = 0; i < n; ++i) p.labels.push_back(1 + static_cast<int32_t>(rng() % 2));
  p.weights = equal_weights(n);
  p.max_cuts.assign(static_cast<std::size_t>(dim), cuts);
  p.cst_pen = p.empty_pen = 0.001;
  return p;
}

FailureKind failure_of(const Settings& settings, const LearningProblem& p, const Hooks& hooks,
                       const LearningOptions& options, std::string* message = nullptr) {
  try {
    learn(settings, p.points(), p.max_cuts, p.weights, hooks, options);
  } catch (const Failure& failure) {
    if (message != nullptr) *message = failure.what();
    return failure.kind();
  }
  return FailureKind::input;  // did not fail: no case below expects an input failure
}

const LearningPath kPaths[] = {LearningPath::plain, LearningPath::packed};

TEST(MemoryBudget, LearningStopsAtTheLimitOnEitherPath) {
  const LearningProblem p = random_problem(4, 3000, 3, 7);
  Settings settings = p.settings();
  CapturedOutput output;
  // Learned in full without a limit; refused well before the end with one.
  for (LearningPath path : kPaths) {
    EXPECT_NO_THROW(learn(settings, p.points(), p.max_cuts, p.weights, output.hooks(), path));
  }
  settings.memory_limit = 200u << 10;
  settings.memory_source = "a test";
  for (LearningPath path : kPaths) {
    std::string message;
    EXPECT_EQ(failure_of(settings, p, output.hooks(), path, &message), FailureKind::out_of_memory);
    EXPECT_NE(message.find("more than its budget of 200 KB (a test)"), std::string::npos) << message;
  }
  // On a team too, where the level being formed reaches the limit in a
  // worker: the call ends with the same failure, nothing left broken.
  const LearningProblem large = random_problem(4, 20000, 6, 7);
  Settings on_team = large.settings();
  on_team.memory_limit = 4u << 20;
  for (int32_t threads : {2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    LearningOptions options(LearningPath::packed);
    options.threads = threads;
    EXPECT_EQ(failure_of(on_team, large, output.hooks(), options), FailureKind::out_of_memory);
  }
}

TEST(MemoryBudget, HopelessCallsAreRefusedBeforeLearning) {
  // Two points, DIM 8, 16 cuts each: the middle levels hold hundreds of
  // millions of cells, however few the points.
  const LearningProblem p = random_problem(8, 2, 16, 3);
  Settings settings = p.settings();
  settings.memory_limit = std::size_t{16} << 30;
  CapturedOutput output;
  for (LearningPath path : kPaths) {
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of(settings, p, output.hooks(), path, &message), FailureKind::out_of_memory);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(message.find(" GB, more than its budget of 16.0 GB"), std::string::npos) << message;
  }
  // More resolution vectors than 64 bits count: refused whatever the budget.
  const LearningProblem wide = random_problem(16, 1, 16, 3);
  std::string message;
  try {
    learn(wide.settings(), wide.points(), wide.max_cuts, wide.weights, output.hooks());
  } catch (const Failure& failure) {
    message = failure.what();
  }
  EXPECT_EQ(message, "max_cuts allows more than 2^64 resolution vectors (prod(max_cuts + 1)); lower max_cuts");
}

// Answers "interrupted" from its calls-th question on.
struct InterruptAfter {
  int calls;
  int asked = 0;
  static bool pending(void* context) {
    auto* self = static_cast<InterruptAfter*>(context);
    return ++self->asked >= self->calls;
  }
};

TEST(Interrupts, LearningStopsAtTheNextCheckOnEitherPath) {
  const LearningProblem p = random_problem(6, 20000, 2, 11);
  const Settings settings = p.settings();
  for (LearningPath path : kPaths) {
    for (int calls : {1, 2, 5}) {
      SCOPED_TRACE(calls);
      InterruptAfter interrupt{calls};
      Hooks hooks;
      hooks.write = [](void*, Channel, const char*) {};
      hooks.interrupted = InterruptAfter::pending;
      hooks.context = &interrupt;
      std::string message;
      EXPECT_EQ(failure_of(settings, p, hooks, path, &message), FailureKind::interrupted);
      EXPECT_EQ(message, "interrupted");
      EXPECT_EQ(interrupt.asked, calls);  // stopped at once
    }
  }
}

TEST(Interrupts, SigintStopsACallOnTheStandaloneHost) {
  // DIM 16, one cut each, 20000 points: seconds of work, unless stopped.
  std::mt19937_64 rng(5);
  std::vector<double> coords(16 * 20000), labels(20000);
  for (double& x : coords) x = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  for (double& y : labels) y = static_cast<double>(rng() % 2);
  CallInputs in;
  in.add(host::matrix(16, 20000, coords)).add_row(labels).add(host::matrix(16, 0, {}));
  in.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1).add_text("pen_wt").add_scalar(0.001);

  // Ctrl-C every 10 ms until the call returns; a signal that comes after it
  // finds SIGINT ignored, as it was before.
  const auto before = std::signal(SIGINT, SIG_IGN);
  std::atomic<bool> returned{false};
  std::thread user([&returned] {
    while (!returned.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::raise(SIGINT);
    }
  });
  const host::CallResult r = in.call();
  returned.store(true);
  user.join();
  std::signal(SIGINT, before);

  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, "zelkor:zelkor_core:interrupted");
  EXPECT_EQ(r.error, "interrupted");
  EXPECT_TRUE(r.outputs.empty());
  // The next call is not interrupted by what came before.
  CallInputs next;
  next.add(host::matrix(1, 2, {0.2, 0.7})).add_row({0, 1}).add(host::matrix(1, 0, {}));
  next.add_scalar(1).add_scalar(1).add_text("penalty").add_scalar(1);
  EXPECT_FALSE(next.call().failed);
}

}  // namespace
