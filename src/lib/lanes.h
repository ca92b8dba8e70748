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

class CommandLane {
 public:
  CommandLane() = default;
  ~CommandLane();
  CommandLane(const CommandLane&) = delete;
  void post(std::function<void()> job);
  // Finishes the queued jobs and stops the thread.
  void stop();

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

class LazyPool {
 public:
  explicit LazyPool(unsigned threads = 4) : size_(threads) {}
  ~LazyPool();
  LazyPool(const LazyPool&) = delete;
  void post(std::function<void()> job);
  bool started() const;

 private:
  void loop();
  unsigned size_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::once_flag once_;
  std::vector<std::thread> threads_;
};

}  // namespace tillane
