#include "engine/learn/worker_team.h"

#include <system_error>

WorkerTeam::WorkerTeam(int32_t threads) {
  for (int32_t w = 1; w < threads; ++w) {
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;  // fewer workers: the same results, later
    }
  }
}

WorkerTeam::~WorkerTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerTeam::take_tasks(int32_t worker) {
  for (;;) {
    int32_t task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_task_ >= tasks_) return;
      task = next_task_++;
    }
    try {
      (*job_)(task, worker);
    } catch (...) {
      failures_[static_cast<std::size_t>(task)] = std::current_exception();
    }
  }
}

void WorkerTeam::work(int32_t worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
    }
    take_tasks(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    finished_.notify_one();
  }
}

void WorkerTeam::run(int32_t tasks, const std::function<void(int32_t task, int32_t worker)>& job) {
  failures_.assign(static_cast<std::size_t>(tasks > 0 ? tasks : 0), nullptr);
  if (threads_.empty() || tasks <= 1) {
    for (int32_t task = 0; task < tasks; ++task) {
      try {
        job(task, 0);
      } catch (...) {
        failures_[static_cast<std::size_t>(task)] = std::current_exception();
      }
    }
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      tasks_ = tasks;
      next_task_ = 0;
      busy_ = static_cast<int32_t>(threads_.size());
      ++round_;
    }
    start_.notify_all();
    take_tasks(0);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
  }
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
}

int32_t task_count(const WorkerTeam& team, std::size_t n, std::size_t least) {
  if (team.size() == 1 || n == 0) return 1;
  const std::size_t most = 4 * static_cast<std::size_t>(team.size());
  const std::size_t tasks = n / (least > 0 ? least : 1);
  return static_cast<int32_t>(std::max<std::size_t>(1, std::min(tasks, most)));
}
