// Execution lanes for commands. CommandLane runs jobs one at a time in the
// order they were posted, on one thread of its own (the command lane). LazyPool
// is the worker pool of the task commands, started on first use; its jobs run
// concurrently and are detached (never cancelled or awaited).
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tillane {

// Worker threads started on the first job; jobs run in the order posted, and
// a job that throws ends neither the job nor its thread.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) : size_(threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  void post(std::function<void()> job);
  // Finishes the queued jobs and stops the threads.
  void stop();
  bool started() const;

 private:
  void loop();
  unsigned size_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One thread: commands run one at a time in arrival order.
class CommandLane : public WorkerPool {
 public:
  CommandLane() : WorkerPool(1) {}
};

// The task commands' pool: concurrent, detached jobs.
class LazyPool : public WorkerPool {
 public:
  explicit LazyPool(unsigned threads = 4) : WorkerPool(threads) {}
};

}  // namespace tillane
