// A full read of a database file into an in-memory copy, on a thread and a
// connection of its own, so that the connection that wants the copy is not
// held for the seconds it takes. Meant as one of that connection's caches:
// dropping it (the connection closes) stops the read and joins its thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/connection.h"

namespace tillane::db {

// Thrown by a read that was told to stop: its connection is closing.
struct ReadStopped {};

// For tests: background reads wait inside their read transaction while it is
// on, so a test can write meanwhile.
class ReadHold {
 public:
  void set(bool on) { on_ = on; }
  int held() const { return held_.load(); }
  // Waits while the hold is on, then throws ReadStopped if `stop` was set.
  void pause(const std::atomic<bool>& stop) {
    if (on_.load()) {
      ++held_;
      while (on_.load() && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --held_;
    }
    if (stop.load()) throw ReadStopped{};
  }

 private:
  std::atomic<bool> on_{false};
  std::atomic<int> held_{0};
};

template <class Copy>
class BackgroundRead {
 public:
  // Reads the copy on the read's own connection; stops early once `stop` is set.
  using Make = std::function<std::optional<Copy>(Db& db, const std::atomic<bool>* stop)>;

  BackgroundRead() = default;
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;
  ~BackgroundRead() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Starts a read of the file unless one is running or waits to be handed over.
  void start(const std::string& path, Make make) {
    {
      std::lock_guard lock(mu_);
      if (running_ || done_) return;
      running_ = true;
    }
    if (thread_.joinable()) thread_.join();  // the last read's thread, already ending
    thread_ = std::thread([this, path, make = std::move(make)] { run(path, make); });
  }
  bool running() {
    std::lock_guard lock(mu_);
    return running_;
  }
  // The copy a finished read made, or none while a read runs or after one failed.
  std::optional<Copy> take() {
    std::lock_guard lock(mu_);
    std::optional<Copy> out = std::move(done_);
    done_.reset();
    return out;
  }
  void wait() {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [&] { return !running_; });
  }

 private:
  void run(const std::string& path, const Make& make) {
    std::optional<Copy> made;
    try {
      Db db = Db::open_existing(path);
      db.exec("PRAGMA query_only = ON; PRAGMA busy_timeout = 5000;");
      made = make(db, &stop_);
    } catch (...) {
      // Stopped, or the file can't be read: the next call reads the tables
      // and asks again.
    }
    std::lock_guard lock(mu_);
    done_ = std::move(made);
    running_ = false;
    ended_.notify_all();
  }

  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;      // under mu_
  std::optional<Copy> done_;  // under mu_
  std::thread thread_;
};

}  // namespace tillane::db
