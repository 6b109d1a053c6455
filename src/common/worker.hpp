#pragma once
// One thread that runs queued jobs in order. Destroying the worker lets it
// finish every job already queued (so each waiting caller gets its answer),
// then joins it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace qpos {

class Worker {
 public:
  using Job = std::function<void()>;

  Worker() : thread_([this](std::stop_token stop) { run(stop); }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopped with nothing left to do
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // A job answers its own failures; one that still throws (a reply
      // callback gone wrong) must not take the connection's thread with it.
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::jthread thread_;  // last: starts once the queue exists, stops first
};

}  // namespace qpos
