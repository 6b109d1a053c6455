#pragma once
// A bounded set of threads running queued jobs: at most `max_threads` jobs
// run at once and the rest wait their turn in the order given. Threads start
// as work arrives and are joined when the pool goes; jobs still queued then
// run with their stop token set, so they can answer at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/result.hpp"

namespace qpos {

class WorkerPool {
 public:
  using Job = std::function<void(std::stop_token)>;

  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. Fails only when no thread exists and none can be
  // started (the system is out of threads or memory); the job is then not
  // queued and the caller answers for it.
  Result<void> post(Job job);

  // Sets every job's stop token, for those running and those still to run,
  // so they answer at once; the threads stay until the pool goes.
  void stop();

 private:
  // One a thread. An idle thread waits on its own slot, and work goes to the
  // thread that became idle last: a steady stream of one job at a time keeps
  // landing on the same thread and so on what that thread keeps warm (its
  // HTTP connection, for one).
  struct Slot {
    std::condition_variable wake;
    bool woken = false;
  };

  void run(Slot& slot);

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  std::vector<Slot*> idle_;  // most recently idle last
  std::stop_source stop_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
};

}  // namespace qpos
