// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbox/cv_grid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "platform/large_pages.h"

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

// The share of a fold's held-out weight a tree predicts wrongly, and its leaves.
TaskResult measure(const CrossValidationData& data, const FoldData& fold, const Tree& tree, const Hooks& hooks) {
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

// Settings whose learnings on one fold share a counting of its points: under
// the same budget, mode and cuts, they differ only in their penalty.
bool share_counting(const GridSetting& a, const GridSetting& b) {
  return depth_budget_binds(a.max_cuts, a.max_depth) && a.mode == b.mode && a.max_cuts == b.max_cuts &&
         a.max_depth == b.max_depth;
}

// The learnings of some settings (members of the grid) on one fold, one
// result each.
std::vector<TaskResult> learn_and_measure(const CrossValidationData& data, const FoldData& fold,
                                          const std::vector<GridSetting>& grid, const std::vector<std::size_t>& members,
                                          const Hooks& hooks, std::size_t memory_limit,
                                          const std::string& memory_source) {
  std::vector<Settings> settings;
  for (const std::size_t m : members) {
    SettingsRequest request = request_of(grid[m], data.dim, data.nb_c);
    request.memory_limit = memory_limit;
    request.memory_source = memory_source;
    settings.push_back(make_settings(request, fold.train_classes.data(), fold.train_classes.size()));
  }
  std::vector<const Settings*> each;
  for (const Settings& s : settings) each.push_back(&s);
  const PointSet train{data.dim, fold.train_classes.size(), fold.train_coords.data(), fold.train_classes.data()};
  const PointWeights weights = fold.train_weights.empty() ? PointWeights::equal(fold.train_classes.size())
                                                          : PointWeights(fold.train_weights);
  const GridSetting& first = grid[members[0]];
  WorkerTeam team(1);
  std::vector<TaskResult> results;
  if (members.size() == 1) {
    results.push_back(measure(data, fold, learn_within_depth(settings[0], train, first.max_cuts, first.max_depth,
                                                             weights, hooks, team), hooks));
    return results;
  }
  for (const Tree& tree : learn_each_within_depth(each, train, first.max_cuts, first.max_depth, weights, hooks, team)) {
    results.push_back(measure(data, fold, tree, hooks));
  }
  return results;
}

// The grid's learnings in tasks: per fold, each setting alone or with the
// later ones that share its counting, in the grid's order. A group is cut
// into as many parts as keep threads busy: each part counts the points
// again, but most of a shared learning's time is its pricing and choosing.
struct Task {
  std::size_t fold;
  std::vector<std::size_t> members;
};
std::vector<Task> grid_tasks(const std::vector<GridSetting>& grid, std::size_t nb_folds, std::size_t threads) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> placed(grid.size(), false);
  for (std::size_t s = 0; s < grid.size(); ++s) {
    if (placed[s]) continue;
    groups.push_back({s});
    for (std::size_t t = s + 1; t < grid.size(); ++t) {
      if (!placed[t] && share_counting(grid[s], grid[t])) {
        groups.back().push_back(t);
        placed[t] = true;
      }
    }
  }
  const std::size_t wanted = 2 * threads;
  const std::size_t whole = groups.size() * nb_folds;
  const std::size_t parts = whole == 0 ? 1 : std::max<std::size_t>(1, (wanted + whole - 1) / whole);
  std::vector<Task> tasks;
  for (const auto& group : groups) {
    const std::size_t cut = std::min(parts, group.size());
    for (std::size_t part = 0; part < cut; ++part) {
      const auto first = group.begin() + static_cast<std::ptrdiff_t>(group.size() * part / cut);
      const auto last = group.begin() + static_cast<std::ptrdiff_t>(group.size() * (part + 1) / cut);
      for (std::size_t f = 0; f < nb_folds; ++f) tasks.push_back(Task{f, std::vector<std::size_t>(first, last)});
    }
  }
  return tasks;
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
  std::size_t total;                 // learnings: settings x folds, setting after setting
  std::vector<Task> tasks;
  std::vector<TaskResult> results;   // per learning
  std::vector<std::string> texts;    // per task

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

  Pool(const CrossValidationData& d, const std::vector<FoldData>& f, const std::vector<GridSetting>& g,
       std::size_t threads)
      : data(d), folds(f), grid(g), total(g.size() * f.size()), tasks(grid_tasks(g, f.size(), threads)),
        results(total), texts(tasks.size()) {}

  void work() {
    for (;;) {
      if (stop.load()) break;
      const std::size_t t = next.fetch_add(1);
      if (t >= tasks.size()) break;
      const Task& task = tasks[t];
      const std::size_t nb_folds = folds.size();
      TaskHooks task_hooks{&texts[t], &cancel};
      Hooks hooks;
      hooks.write = to_buffer;
      hooks.interrupted = cancelled;
      hooks.context = &task_hooks;
      try {
        const std::vector<TaskResult> learned = learn_and_measure(data, folds[task.fold], grid, task.members, hooks,
                                                                  memory_limit, memory_source);
        for (std::size_t m = 0; m < task.members.size(); ++m) results[task.members[m] * nb_folds + task.fold] = learned[m];
      } catch (...) {
        // The learning it stands for: its first setting's on its fold.
        const std::size_t learning = task.members[0] * nb_folds + task.fold;
        std::lock_guard<std::mutex> lock(mutex);
        if (learning < failed_task) {
          failed_task = learning;
          failure = std::current_exception();
        }
        stop.store(true);
      }
      std::lock_guard<std::mutex> lock(mutex);
      done += task.members.size();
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
  // The grid's learnings, one after the other on each thread, take much
  // the same memory: what one frees serves the next instead of going back.
  const LargeBlockReuse reuse;
  const std::vector<FoldData> folds = split_folds(data);
  std::size_t threads = options.threads < 1 ? 1 : static_cast<std::size_t>(options.threads);
  Pool pool(data, folds, grid, threads);

  if (threads > pool.tasks.size()) threads = pool.tasks.size();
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
