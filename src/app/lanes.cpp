#include "app/lanes.h"

#include <exception>

#include "errors/crash.h"

namespace tillane {

namespace {
// A job that throws (a reply handler, say) must not end the lane or the pool.
void run_job(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    record_crash(std::string("command job failed: ") + e.what(), __FILE__, __LINE__);
  } catch (...) {
    record_crash("command job failed", __FILE__, __LINE__);
  }
}
}  // namespace

bool WorkerPool::post(std::function<void()> job) {
  std::lock_guard g(mu_);
  if (stopping_) return false;
  if (threads_.empty())
    for (unsigned i = 0; i < size_; ++i) {
      threads_.emplace_back([this] { loop(); });
      ++live_;
    }
  jobs_.push_back(std::move(job));
  cv_.notify_one();
  return true;
}

bool WorkerPool::stopping() const {
  std::lock_guard g(mu_);
  return stopping_;
}

bool WorkerPool::started() const {
  std::lock_guard g(mu_);
  return !threads_.empty();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        --live_;
        ended_cv_.notify_all();
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run_job(job);
  }
}

void WorkerPool::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard g(mu_);
    stopping_ = true;
    cv_.notify_all();
    threads = std::move(threads_);
    threads_.clear();
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

bool WorkerPool::stop_within(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock l(mu_);
    stopping_ = true;
    cv_.notify_all();
    if (!ended_cv_.wait_until(l, deadline, [&] { return live_ == 0; })) return false;
  }
  stop();  // every loop has ended: joining is quick
  return true;
}

WorkerPool::~WorkerPool() { stop(); }

}  // namespace tillane
