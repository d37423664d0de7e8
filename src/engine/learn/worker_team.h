// SPDX-License-Identifier: GPL-3.0-or-later
// The threads one learning shares its work out to. The calling thread takes
// part as worker 0; the others only ever run the jobs handed to them, so
// the hooks, and through them the host, are only ever called from the
// calling thread.
//
// While a Watch is kept, a run can be stopped part way: the calling thread
// asks the hooks whether the call is interrupted between its tasks, at the
// checks its tasks make and every few milliseconds while it waits for the
// workers; once it has seen an interrupt the other workers end their tasks
// at their next check, which only reads what the calling thread found, and
// the run ends with the interrupt. A task's work is the same whether it is
// checked or not.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/hooks.h"
#include "engine/share_out.h"
#include "engine/learn/deferred_lines.h"

class WorkerTeam {
 public:
  // threads workers in all, the caller among them. A thread starts when a
  // run first has a task for it, so a small call starts none. Threads the
  // system refuses are done without.
  explicit WorkerTeam(int32_t threads);
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;
  ~WorkerTeam();

  int32_t size() const { return capacity_; }
  // The threads started so far beside the caller.
  int32_t started() const { return static_cast<int32_t>(threads_.size()); }

  // Runs job(task, worker) for every task 0..tasks-1, each on one worker,
  // and returns when all have ended. A worker runs one task at a time, so
  // whatever a job keeps per worker is its own; the tasks are begun in
  // order, task 0 by the calling thread, so a task that may outlast the
  // others is best made task 0: the caller then has no thread to wait for
  // at the end. A task's failure is raised here once every task has ended,
  // the lowest failed task's.
  void run(int32_t tasks, const std::function<void(int32_t task, int32_t worker)>& job);

  // The team's runs watched for an interrupt through hooks while it is
  // kept (on the calling thread, between runs); the watch it replaced
  // comes back after it.
  class Watch {
   public:
    Watch(WorkerTeam& team, const Hooks& hooks) : team_(team), replaced_(team.watched_) { team.watched_ = &hooks; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { team_.watched_ = replaced_; }

   private:
    WorkerTeam& team_;
    const Hooks* replaced_;
  };

  // Made by a task of a run, on its worker, between blocks of its work:
  // ends the task with an interrupted Failure once the call is
  // interrupted. On the calling thread (worker 0) it asks the watched
  // hooks; on another worker it reads whether the calling thread has seen
  // an interrupt. Nothing without a watch.
  void check_interrupt(int32_t worker);

 private:
  // On the calling thread: whether the call is interrupted, asking the
  // watched hooks unless an interrupt was already seen.
  bool interrupt_seen();
  void work(int32_t worker, uint64_t seen);
  // Starts threads until wanted run beside the caller, or the system refuses.
  void start_threads(int32_t wanted);
  void take_tasks(int32_t worker);
  void run_task(int32_t task, int32_t worker);

  // Levels hand out work every few milliseconds: a worker waits a moment
  // awake before it sleeps, and so does the caller for the workers. While
  // a run is on (one task, such as a level's chain of insertions, may
  // outlast the others by milliseconds), they wait awake longer when every
  // worker can have a processor of its own: the next run follows at once,
  // and waking a sleeping thread costs it tens to hundreds of microseconds.
  template <class Done, class Awake>
  static bool wait_awake(Done done, Awake awake);

  const int32_t capacity_;
  const bool awake_in_runs_;  // the team fits the processors this process may run on
  bool refused_ = false;  // the system refused a thread: no more are asked for
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  std::atomic<uint64_t> round_{0};  // bumped, under mutex_, for every run
  std::atomic<int32_t> busy_{0};    // workers other than the caller still in the round
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};  // a run is on: set before its round, cleared once its tasks have ended
  const std::function<void(int32_t, int32_t)>* job_ = nullptr;
  int32_t tasks_ = 0;
  std::atomic<int32_t> next_task_{0};
  std::vector<std::exception_ptr> failures_;  // one slot per task
  const Hooks* watched_ = nullptr;
  std::atomic<bool> interrupted_{false};  // seen by the calling thread during the run
};

// The team as a ShareOut, for code below learning that splits its work;
// none for a team of one, whose work is better left whole.
class TeamShare {
 public:
  explicit TeamShare(WorkerTeam& team)
      : team_(team), share_([&team](int32_t tasks, const std::function<void(int32_t)>& job) {
          team.run(tasks, [&job](int32_t task, int32_t) { job(task); });
        }) {}
  const ShareOut* get() const { return team_.size() > 1 ? &share_ : nullptr; }

 private:
  const WorkerTeam& team_;
  ShareOut share_;
};

// How many tasks n items make, each of at least least items: one when the
// team is one worker, at most four per worker so that a slow task is made
// up for by the others.
int32_t task_count(const WorkerTeam& team, std::size_t n, std::size_t least);

// The item where task t of tasks begins, when n items are split evenly.
inline std::size_t task_begin(std::size_t n, int32_t tasks, int32_t t) {
  return n / static_cast<std::size_t>(tasks) * static_cast<std::size_t>(t) +
         std::min(n % static_cast<std::size_t>(tasks), static_cast<std::size_t>(t));
}

// A task's interrupt check, for code that is handed it with its work: the
// team's check on the task's worker, or nothing without a team.
struct TaskCheck {
  WorkerTeam* team = nullptr;
  int32_t worker = 0;
  void operator()() const {
    if (team != nullptr) team->check_interrupt(worker);
  }
};

// each(i) for i = begin .. end - 1, with check made between blocks of
// kPointsPerInterruptCheck items.
template <class Each>
void each_checked(std::size_t begin, std::size_t end, const TaskCheck& check, Each&& each) {
  for (std::size_t first = begin; first < end; first += kPointsPerInterruptCheck) {
    if (first > begin) check();
    const std::size_t last = std::min<std::size_t>(end, first + kPointsPerInterruptCheck);
    for (std::size_t i = first; i < last; ++i) each(i);
  }
}

// each(i, worker) for i = 0 .. n-1, in blocks of at least least items,
// one task each, on the team; each task makes its check as it goes.
template <class Each>
void for_each_in_blocks(WorkerTeam& team, std::size_t n, std::size_t least, Each&& each) {
  const int32_t blocks = task_count(team, n, least);
  team.run(blocks, [&](int32_t b, int32_t worker) {
    each_checked(task_begin(n, blocks, b), task_begin(n, blocks, b + 1), TaskCheck{&team, worker},
                 [&](std::size_t i) { each(i, worker); });
  });
}

// The hooks each task prints through: the caller's own when there is one
// task (it runs on the calling thread), lines kept for later otherwise.
class TaskOutput {
 public:
  TaskOutput(const Hooks& hooks, int32_t tasks) : hooks_(hooks) {
    if (tasks > 1) {
      for (int32_t t = 0; t < tasks; ++t) kept_.push_back(std::make_unique<DeferredLines>());
    }
  }
  const Hooks& hooks(int32_t task) const { return kept_.empty() ? hooks_ : kept_[static_cast<std::size_t>(task)]->hooks(); }
  // On the calling thread, once the tasks have ended: their lines in task order.
  void print() {
    for (auto& lines : kept_) lines->print_to(hooks_);
  }

 private:
  const Hooks& hooks_;
  std::vector<std::unique_ptr<DeferredLines>> kept_;
};
