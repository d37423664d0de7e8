// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/learn/worker_team.h"

#include <chrono>
#include <system_error>

#include "engine/failure.h"
#include "platform/platform.h"

namespace {

// How often the calling thread asks for an interrupt while it waits for
// the workers of a watched run.
constexpr auto kInterruptPoll = std::chrono::milliseconds(10);

// How long a thread waits awake before it sleeps: after a run, and while
// one is on.
constexpr auto kAwake = std::chrono::microseconds(200);
constexpr auto kAwakeInRun = std::chrono::milliseconds(5);

}  // namespace

// capacity_ is declared before awake_in_runs_, so it is already set when the comparison reads it.
WorkerTeam::WorkerTeam(int32_t threads)
    : capacity_(threads > 1 ? threads : 1),
      awake_in_runs_(capacity_ <= hardware_threads()) {}

// Each new thread is given the round number from before the coming run, so even one that starts
// after the round is bumped sees a difference and joins in. run counts every started thread as
// busy and relies on that.
void WorkerTeam::start_threads(int32_t wanted) {
  // Between rounds: a new thread waits for the next one.
  const uint64_t seen = round_.load(std::memory_order_relaxed);
  while (!refused_ && static_cast<int32_t>(threads_.size()) < wanted) {
    const int32_t w = static_cast<int32_t>(threads_.size()) + 1;
    try {
      threads_.emplace_back([this, w, seen] { work(w, seen); });
    } catch (const std::system_error&) {
      refused_ = true;  // fewer workers: the same results, later
    }
  }
}

WorkerTeam::~WorkerTeam() {
  {
    // Set under the mutex so that a worker cannot test its condition, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Yields until done holds, or returns false once awake gives up, which tells the thread to sleep
// on its condition variable instead.
template <class Done, class Awake>
bool WorkerTeam::wait_awake(Done done, Awake awake) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (!awake(std::chrono::steady_clock::now() - start)) return false;
    std::this_thread::yield();
  }
  return true;
}

bool WorkerTeam::interrupt_seen() {
  if (interrupted_.load(std::memory_order_relaxed)) return true;
  if (watched_ == nullptr || watched_->interrupted == nullptr || !watched_->interrupted(watched_->context)) {
    return false;
  }
  interrupted_.store(true, std::memory_order_relaxed);
  return true;
}

void WorkerTeam::check_interrupt(int32_t worker) {
  const bool seen = worker == 0 ? interrupt_seen() : interrupted_.load(std::memory_order_relaxed);
  if (seen) throw Failure(kInterruptedMessage, FailureKind::interrupted);
}

void WorkerTeam::take_tasks(int32_t worker) {
  for (;;) {
    // Once the call is interrupted the tasks left are not begun.
    if (worker == 0 ? interrupt_seen() : interrupted_.load(std::memory_order_relaxed)) return;
    // The counter hands each task to one worker. It may run past tasks_, as each worker draws once
    // more to learn that none are left; run resets it.
    const int32_t task = next_task_.fetch_add(1, std::memory_order_relaxed);
    if (task >= tasks_) return;
    run_task(task, worker);
  }
}

void WorkerTeam::run_task(int32_t task, int32_t worker) {
  try {
    (*job_)(task, worker);
  } catch (...) {
    // An exception must not leave a thread's function, which would end the process. Each task has
    // its own slot, so no lock is needed.
    failures_[static_cast<std::size_t>(task)] = std::current_exception();
  }
}

void WorkerTeam::work(int32_t worker, uint64_t seen) {
  for (;;) {
    const auto started = [&] { return stopping_.load() || round_.load(std::memory_order_acquire) != seen; };
    const auto awake = [&](std::chrono::steady_clock::duration waited) {
      return waited < kAwake ||
             (awake_in_runs_ && waited < kAwakeInRun && running_.load(std::memory_order_relaxed));
    };
    if (!wait_awake(started, awake)) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, started);
    }
    if (stopping_.load()) return;
    // The acquire pairs with the release in run, so job_, tasks_ and the counters set before the
    // round are visible here.
    seen = round_.load(std::memory_order_acquire);
    take_tasks(worker);
    // The last worker out wakes the caller. Taking the mutex first means the caller is either
    // already waiting or has yet to test busy_, so the notice is not lost.
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_one();
    }
  }
}

void WorkerTeam::run(int32_t tasks, const std::function<void(int32_t task, int32_t worker)>& job) {
  failures_.assign(static_cast<std::size_t>(tasks > 0 ? tasks : 0), nullptr);
  interrupted_.store(false, std::memory_order_relaxed);
  // The caller takes one share itself: 3 tasks on a team of 8 need only 2 threads.
  if (tasks > 1) start_threads(std::min(tasks, capacity_) - 1);
  if (threads_.empty() || tasks <= 1) {
    for (int32_t task = 0; task < tasks; ++task) {
      if (interrupt_seen()) break;
      try {
        job(task, 0);
      } catch (...) {
        failures_[static_cast<std::size_t>(task)] = std::current_exception();
      }
    }
  } else {
    job_ = &job;
    tasks_ = tasks;
    next_task_.store(1, std::memory_order_relaxed);  // task 0 is the caller's
    // Counts all started threads, even when there are fewer tasks, because each one wakes for the
    // round and counts itself down. It has to be set before the round is bumped.
    busy_.store(static_cast<int32_t>(threads_.size()), std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      round_.fetch_add(1, std::memory_order_release);
    }
    start_.notify_all();
    if (!interrupt_seen()) run_task(0, 0);
    take_tasks(0);
    const auto finished = [&] { return busy_.load(std::memory_order_acquire) == 0; };
    const auto awake = [&](std::chrono::steady_clock::duration waited) {
      return waited < (awake_in_runs_ ? kAwakeInRun : kAwake);
    };
    if (!wait_awake(finished, awake)) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (watched_ == nullptr) {
        finished_.wait(lock, finished);
      } else {
        // The workers go on until their next check once an interrupt is seen.
        while (!finished_.wait_for(lock, kInterruptPoll, finished)) {
          // The mutex is released while the hooks are asked, since the last worker needs it to
          // report the end.
          lock.unlock();
          interrupt_seen();
          lock.lock();
        }
      }
    }
    running_.store(false, std::memory_order_relaxed);
    job_ = nullptr;
  }
  // An interrupt goes before any task's failure. Otherwise the slots are read in task order, so
  // the failure raised does not depend on which task failed first in time.
  if (interrupted_.load(std::memory_order_relaxed)) throw Failure(kInterruptedMessage, FailureKind::interrupted);
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
}

int32_t task_count(const WorkerTeam& team, std::size_t n, std::size_t least) {
  if (team.size() == 1 || n == 0) return 1;
  const std::size_t most = 4 * static_cast<std::size_t>(team.size());
  // Rounding down keeps every task at least least items long. With 4 workers and least 16,384,
  // 100,000 items make 6 tasks, and 1,000,000 would make 61 but are held to 16.
  const std::size_t tasks = n / (least > 0 ? least : 1);
  return static_cast<int32_t>(std::max<std::size_t>(1, std::min(tasks, most)));
}
