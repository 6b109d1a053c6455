#include "common/worker_pool.hpp"

#include <system_error>

namespace qpos {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

void WorkerPool::stop() { stop_.request_stop(); }

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stop_.request_stop();
    for (Slot* slot : idle_) {
      slot->woken = true;
      slot->wake.notify_one();
    }
    idle_.clear();
  }
  for (std::thread& thread : threads_) thread.join();
}

Result<void> WorkerPool::post(Job job) {
  const std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (!idle_.empty()) {
    Slot* slot = idle_.back();
    idle_.pop_back();
    slot->woken = true;
    slot->wake.notify_one();
    return {};
  }
  if (threads_.size() >= max_threads_) return {};  // a busy thread comes to it
  try {
    slots_.push_back(std::make_unique<Slot>());
    Slot& slot = *slots_.back();
    threads_.emplace_back([this, &slot] { run(slot); });
  } catch (const std::exception&) {
    // The threads that exist will come to the job; with none, nothing would.
    if (!threads_.empty()) return {};
    jobs_.pop_back();
    return fail("the till is out of system resources");
  }
  return {};
}

void WorkerPool::run(Slot& slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job(stop_.get_token());
      } catch (...) {
        // A job gone wrong must not take the thread, and the queue, with it.
      }
      lock.lock();
      continue;
    }
    if (stop_.stop_requested()) return;
    slot.woken = false;
    idle_.push_back(&slot);
    slot.wake.wait(lock, [&slot] { return slot.woken; });
  }
}

}  // namespace qpos
