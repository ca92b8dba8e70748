#include "lib/lanes.h"

namespace tillane {

void CommandLane::post(std::function<void()> job) {
  std::lock_guard g(mu_);
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  jobs_.push_back(std::move(job));
  cv_.notify_one();
}

void CommandLane::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void CommandLane::stop() {
  std::thread t;
  {
    std::lock_guard g(mu_);
    stopping_ = true;
    cv_.notify_all();
    t = std::move(thread_);
  }
  if (t.joinable()) t.join();
}

CommandLane::~CommandLane() { stop(); }

void LazyPool::post(std::function<void()> job) {
  std::call_once(once_, [this] {
    std::lock_guard g(mu_);
    for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
  });
  std::lock_guard g(mu_);
  jobs_.push_back(std::move(job));
  cv_.notify_one();
}

bool LazyPool::started() const {
  std::lock_guard g(mu_);
  return !threads_.empty();
}

void LazyPool::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(mu_);
      cv_.wait(l, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

LazyPool::~LazyPool() {
  {
    std::lock_guard g(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace tillane
