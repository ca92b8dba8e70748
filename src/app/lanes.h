// Execution lanes for commands. A WorkerPool starts its threads on the first
// job; jobs start in the order they were posted, each on a free thread, so with
// one thread (CommandLane, the command lane) they run one at a time in that
// order, and with several (LazyPool, the task commands) they run side by side.
// stop() waits for every queued and running job to finish (a second call
// made meanwhile returns at once); from its start the pool refuses new jobs.
// stop_within() waits the same way but only until a deadline.
// post and stop may be called from any thread, but stop not from a job of the
// same pool.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tillane {

// A job that throws ends neither the other jobs nor its thread.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) : size_(threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  // Queues a job; false (and the job is dropped unrun) once stop() has begun.
  [[nodiscard]] bool post(std::function<void()> job);
  // Waits for the queued and running jobs, then ends the threads.
  void stop();
  // As stop(), but gives up at the deadline: false when a job was still
  // running then. Its threads are left to it, so the caller ends the process
  // (the destructor would wait for them).
  [[nodiscard]] bool stop_within(std::chrono::steady_clock::time_point deadline);
  bool started() const;
  // True from the moment stop() or stop_within() begins.
  bool stopping() const;

 private:
  void loop();
  unsigned size_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  unsigned live_ = 0;  // threads still in their loop
  std::vector<std::thread> threads_;
};

// One thread: commands run one at a time in arrival order.
class CommandLane : public WorkerPool {
 public:
  CommandLane() : WorkerPool(1) {}
};

// The task commands' pool: jobs run concurrently.
class LazyPool : public WorkerPool {
 public:
  explicit LazyPool(unsigned threads = 4) : WorkerPool(threads) {}
};

}  // namespace tillane
