// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/cv_grid.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/engine.h"

namespace {

// A fold's training and held-out parts, copied once and shared by every
// setting.
struct FoldData {
  std::vector<double> train_coords;
  std::vector<int32_t> train_classes;
  std::vector<double> train_weights;  // empty: 1/n each, as zelkor_fit weighs a set given without weights
  std::vector<double> test_coords;
  std::vector<int32_t> test_classes;
  std::vector<double> test_weights;  // empty: each held-out point counts 1
  double test_total = 0.0;
};

std::vector<FoldData> split_folds(const CrossValidationData& data) {
  const auto dim = static_cast<std::size_t>(data.dim);
  std::vector<FoldData> folds(static_cast<std::size_t>(data.nb_folds));
  const bool weighted = !data.weights.empty();
  for (std::size_t i = 0; i < data.classes.size(); ++i) {
    const double* x = data.coords.data() + i * dim;
    for (std::size_t f = 0; f < folds.size(); ++f) {
      FoldData& fold = folds[f];
      const bool held_out = static_cast<std::size_t>(data.folds[i]) == f;
      std::vector<double>& coords = held_out ? fold.test_coords : fold.train_coords;
      coords.insert(coords.end(), x, x + dim);
      (held_out ? fold.test_classes : fold.train_classes).push_back(data.classes[i]);
      if (weighted) (held_out ? fold.test_weights : fold.train_weights).push_back(data.weights[i]);
    }
  }
  for (FoldData& fold : folds) {
    if (weighted) {
      for (const double w : fold.test_weights) fold.test_total += w;
    } else {
      fold.test_total = static_cast<double>(fold.test_classes.size());
    }
  }
  return folds;
}

struct TaskResult {
  double error = 0.0;
  int32_t leaves = 0;
};

TaskResult learn_and_measure(const CrossValidationData& data, const FoldData& fold, const GridSetting& setting,
                             const Hooks& hooks, std::size_t memory_limit, const std::string& memory_source) {
  SettingsRequest request = request_of(setting, data.dim, data.nb_c);
  request.memory_limit = memory_limit;
  request.memory_source = memory_source;
  const Settings settings = make_settings(request, fold.train_classes.data(), fold.train_classes.size());
  const PointSet train{data.dim, fold.train_classes.size(), fold.train_coords.data(), fold.train_classes.data()};
  const PointWeights weights = fold.train_weights.empty() ? PointWeights::equal(fold.train_classes.size())
                                                          : PointWeights(fold.train_weights);
  const Tree tree = learn_within_depth(settings, train, setting.max_cuts, setting.max_depth, weights, hooks);
  const PointSet test{data.dim, fold.test_classes.size(), fold.test_coords.data(), nullptr};
  std::vector<int16_t> labels(test.size());
  classify_points(tree, test, labels.data(), nullptr, &hooks);
  double wrong = 0.0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] != fold.test_classes[i]) wrong += fold.test_weights.empty() ? 1.0 : fold.test_weights[i];
  }
  // No held-out point at all: nothing is predicted wrongly.
  return TaskResult{fold.test_total == 0.0 ? 0.0 : wrong / fold.test_total, tree.root().nb_leaves};
}

// A worker's hooks: what the engine prints goes to the task's text, and the
// interrupt is the flag the calling thread raises. Neither touches the host.
struct TaskHooks {
  std::string* text;
  const std::atomic<bool>* cancel;
};
void to_buffer(void* context, Channel, const char* text) { *static_cast<TaskHooks*>(context)->text += text; }
bool cancelled(void* context) { return static_cast<TaskHooks*>(context)->cancel->load(); }

// What the workers share. Each task's result and text go to its own slot.
struct Pool {
  const CrossValidationData& data;
  const std::vector<FoldData>& folds;
  const std::vector<GridSetting>& grid;
  std::size_t total;
  std::vector<TaskResult> results;
  std::vector<std::string> texts;

  std::size_t memory_limit = static_cast<std::size_t>(-1);  // of each learning: its share of the grid's
  std::string memory_source;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};    // no more tasks
  std::atomic<bool> cancel{false};  // and the running ones end at their next check
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done = 0;
  std::size_t running = 0;
  std::size_t failed_task = std::numeric_limits<std::size_t>::max();
  std::exception_ptr failure;

  Pool(const CrossValidationData& d, const std::vector<FoldData>& f, const std::vector<GridSetting>& g)
      : data(d), folds(f), grid(g), total(g.size() * f.size()), results(total), texts(total) {}

  void work() {
    for (;;) {
      if (stop.load()) break;
      const std::size_t task = next.fetch_add(1);
      if (task >= total) break;
      const std::size_t nb_folds = folds.size();
      TaskHooks task_hooks{&texts[task], &cancel};
      Hooks hooks;
      hooks.write = to_buffer;
      hooks.interrupted = cancelled;
      hooks.context = &task_hooks;
      try {
        results[task] =
            learn_and_measure(data, folds[task % nb_folds], grid[task / nb_folds], hooks, memory_limit, memory_source);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (task < failed_task) {
          failed_task = task;
          failure = std::current_exception();
        }
        stop.store(true);
      }
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
      changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_all();
  }
};

// Waits on the calling thread until every worker has stopped, reporting
// progress about every options.progress_seconds.
void wait_for_workers(Pool& pool, const GridRunOptions& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const bool reports = options.progress && options.progress_seconds > 0;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(reports ? options.progress_seconds : 3600.0));
  Clock::time_point next_report = start + period;
  const auto poll = std::chrono::milliseconds(100);
  std::unique_lock<std::mutex> lock(pool.mutex);
  while (pool.running > 0) {
    pool.changed.wait_until(lock, std::min(next_report, Clock::now() + poll));
    if (options.interrupted && !pool.cancel.load()) {
      lock.unlock();
      const bool stop = options.interrupted();
      lock.lock();
      if (stop) {
        pool.stop.store(true);
        pool.cancel.store(true);
      }
    }
    if (Clock::now() < next_report || pool.running == 0) continue;
    if (reports) {
      const std::size_t done = pool.done;
      lock.unlock();
      options.progress(done, pool.total, std::chrono::duration<double>(Clock::now() - start).count());
      lock.lock();
    }
    next_report = Clock::now() + period;
  }
}

}  // namespace

SettingsRequest request_of(const GridSetting& setting, int32_t dim, int32_t nb_c) {
  SettingsRequest r;
  r.dim = dim;
  r.nb_c = nb_c;
  r.mode = setting.mode;
  r.penalty = setting.penalty;
  // As zelkor_mex('fit') reads pen_wt: under the constant kind the weight
  // is the cost of an empty half.
  if (setting.penalty == 1) {
    r.empty_pen = setting.pen_wt.empty() ? 0.0 : setting.pen_wt[0];
  } else {
    r.pen_wt = setting.pen_wt;
  }
  r.cst_pen = setting.leaf_cost;
  return r;
}

GridOutcome run_grid(const CrossValidationData& data, const std::vector<GridSetting>& grid,
                     const GridRunOptions& options) {
  if (data.nb_folds < 1) fail("cross-validation needs at least one fold");
  const std::vector<FoldData> folds = split_folds(data);
  Pool pool(data, folds, grid);

  std::size_t threads = options.threads < 1 ? 1 : static_cast<std::size_t>(options.threads);
  if (threads > pool.total) threads = pool.total;
  // The learnings running at once share the memory limit evenly.
  pool.memory_limit = threads == 0 ? options.memory_limit : options.memory_limit / threads;
  pool.memory_source = options.memory_source;
  if (threads > 1) pool.memory_source += ", shared by " + std::to_string(threads) + " learnings at once";
  std::vector<std::thread> workers;
  workers.reserve(threads);
  try {
    for (std::size_t t = 0; t < threads; ++t) {
      {
        std::lock_guard<std::mutex> lock(pool.mutex);
        ++pool.running;
      }
      try {
        workers.emplace_back(&Pool::work, &pool);
      } catch (...) {
        std::lock_guard<std::mutex> lock(pool.mutex);
        --pool.running;
        throw;
      }
    }
  } catch (...) {
    // A thread that cannot start: the others stop and are joined first.
    pool.stop.store(true);
    for (std::thread& worker : workers) worker.join();
    throw;
  }

  try {
    wait_for_workers(pool, options);
  } catch (...) {
    // The progress callback failed: the workers still stop before it is raised.
    pool.stop.store(true);
    for (std::thread& worker : workers) worker.join();
    throw;
  }
  for (std::thread& worker : workers) worker.join();

  if (options.engine_text) {
    for (const std::string& text : pool.texts) {
      if (!text.empty()) options.engine_text(text);
    }
  }
  if (pool.failure) std::rethrow_exception(pool.failure);

  GridOutcome outcome;
  outcome.fold_error.resize(pool.total);
  outcome.leaves.resize(pool.total);
  for (std::size_t k = 0; k < pool.total; ++k) {
    outcome.fold_error[k] = pool.results[k].error;
    outcome.leaves[k] = pool.results[k].leaves;
  }
  return outcome;
}
