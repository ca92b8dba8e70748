#include "app/lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace tillane {

namespace {
using namespace std::chrono_literals;
}  // namespace

TEST(WorkerPool, AfterStopRefusesJobsAndStartsNoThreads) {
  struct Case {
    const char* what;
    bool used_before;
  } cases[] = {{"a pool that ran jobs", true}, {"a pool never used", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LazyPool pool(3);
    std::atomic<int> ran{0};
    if (c.used_before) {
      ASSERT_TRUE(pool.post([&] { ++ran; }));
    }
    pool.stop();
    EXPECT_EQ(ran, c.used_before ? 1 : 0);
    EXPECT_FALSE(pool.post([&] { ++ran; }));
    EXPECT_FALSE(pool.started());
    pool.stop();  // a second stop is harmless
    EXPECT_EQ(ran, c.used_before ? 1 : 0);
  }
}

TEST(WorkerPool, StopWaitsForQueuedAndRunningJobs) {
  CommandLane lane;
  std::promise<void> running;
  std::atomic<bool> release{false};
  std::vector<int> order;
  std::mutex mu;
  auto note = [&](int n) {
    std::lock_guard g(mu);
    order.push_back(n);
  };
  ASSERT_TRUE(lane.post([&] {
    running.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
    note(1);
  }));
  ASSERT_TRUE(lane.post([&] { note(2); }));
  ASSERT_TRUE(lane.post([&] { note(3); }));
  ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [&] { lane.stop(); });
  EXPECT_EQ(stopped.wait_for(30ms), std::future_status::timeout) << "stop did not wait for the running job";
  release = true;
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(WorkerPool, AJobPostedWhileStoppingIsRefusedAndStopStillEnds) {
  CommandLane lane;
  std::promise<void> running;
  std::atomic<int> late_ran{0};
  std::promise<bool> accepted;
  ASSERT_TRUE(lane.post([&] {
    running.set_value();
    while (!lane.stopping()) std::this_thread::sleep_for(1ms);
    accepted.set_value(lane.post([&] { ++late_ran; }));
  }));
  ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [&] { lane.stop(); });
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(accepted.get_future().get());
  EXPECT_EQ(late_ran, 0);
}

TEST(WorkerPool, StopWithinGivesUpAtTheDeadlineOnAJobThatRunsOn) {
  struct Case {
    const char* what;
    bool job_ends;
  } cases[] = {{"the queued jobs end in time", true}, {"a job still runs at the deadline", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LazyPool pool(2);
    std::promise<void> running;
    std::atomic<bool> release{c.job_ends};
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.post([&] {
      running.set_value();
      while (!release) std::this_thread::sleep_for(1ms);
      ++ran;
    }));
    ASSERT_TRUE(pool.post([&] { ++ran; }));
    ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
    // A deadline that the finishing case always meets.
    const std::chrono::milliseconds wait = c.job_ends ? 10s : 50ms;
    EXPECT_EQ(pool.stop_within(std::chrono::steady_clock::now() + wait), c.job_ends);
    EXPECT_FALSE(pool.post([&] { ++ran; }));
    release = true;  // lets the pool's destructor join
    pool.stop();
    EXPECT_EQ(ran, 2);
  }
}

}  // namespace tillane
