// The sync worker thread: a pass at once, a pass per wake-up or interval,
// what it records of each outcome, and when it runs none.
#include "sync/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "db/settings.h"
#include "sync/client.h"
#include "sync/computer.h"
#include "sync/fake_cloud.h"

namespace tillane::sync {
namespace {

using testing::FakeCloud;
using testing::FakeReply;
using testing::FakeRequest;
using testing::SyncComputer;

const std::string kEmptyPage = R"({"changes":[],"x":"1","r":0,"more":false})";

// The worker on its own thread, stopped and joined at the end of the test.
struct RunningWorker {
  std::atomic<bool> stop{false};
  std::shared_ptr<SyncWake> wake = std::make_shared<SyncWake>();
  std::thread thread;
  RunningWorker(const std::filesystem::path& db, std::chrono::milliseconds interval) {
    thread = std::thread(run_sync_worker, db, wake, WorkerOptions{interval, &stop});
  }
  // Between passes: waiting on the wake-up with no request left to take.
  bool idle() {
    std::lock_guard g(wake->mu);
    return wake->waiters == 1 && !wake->flag;
  }
  ~RunningWorker() {
    stop = true;
    request_sync(*wake);
    thread.join();
  }
};

size_t pulls(FakeCloud& c) {
  size_t n = 0;
  for (const auto& r : c.requests()) n += r.target.ends_with("sync-pull");
  return n;
}

bool wait_until(const std::function<bool()>& f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

TEST(SyncWorker, RunsAPassAtOnceAndOneMoreForAnyNumberOfWakeUps) {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;  // pulls wait while this is set
  FakeCloud cloud([&](const FakeRequest& r) {
    if (r.target.ends_with("sync-pull")) {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return !hold; });
      return FakeReply{200, kEmptyPage};
    }
    return FakeReply{200, "{}"};
  });
  cloud.use();
  SyncComputer a;
  RunningWorker w(a.db_path, std::chrono::hours(1));
  // A failed check must not leave a pull held, or joining the worker would never end.
  struct Release {
    std::function<void()> f;
    ~Release() { f(); }
  } release{[&] {
    {
      std::lock_guard g(mu);
      hold = false;
    }
    cv.notify_all();
  }};
  ASSERT_TRUE(wait_until([&] { return pulls(cloud) == 1; }));
  EXPECT_TRUE(wait_until([&] { return a.queued() == 0; }));
  // A wake-up starts a second pass; ten more while it runs make one pass after it.
  {
    std::lock_guard g(mu);
    hold = true;
  }
  request_sync(*w.wake);
  ASSERT_TRUE(wait_until([&] { return pulls(cloud) == 2; }));
  for (int i = 0; i < 10; ++i) request_sync(*w.wake);
  {
    std::lock_guard g(mu);
    hold = false;
  }
  cv.notify_all();
  // Once the worker waits again with nothing to take, no more passes come.
  ASSERT_TRUE(wait_until([&] { return pulls(cloud) >= 3 && w.idle(); }));
  EXPECT_EQ(pulls(cloud), 3u);
  EXPECT_EQ(a.setting("cloud.last_error"), "");
}

TEST(SyncWorker, KeepsTheLastErrorAndLogsAllButAMissingConnection) {
  std::atomic<int> status{500};
  FakeCloud cloud([&](const FakeRequest& r) {
    if (status == 0) return FakeReply{.no_reply = true};
    if (status != 200) return FakeReply{status, R"({"error":"boom"})"};
    return FakeReply{200, r.target.ends_with("sync-pull") ? kEmptyPage : "{}"};
  });
  cloud.use();
  SyncComputer a;
  a.main.exec("DELETE FROM error_log");
  RunningWorker w(a.db_path, std::chrono::milliseconds(50));
  ASSERT_TRUE(wait_until([&] { return a.setting("cloud.last_error") == "Cloud error 500: boom"; }));
  // The same failure again and again writes one error-log row.
  size_t before = cloud.requests().size();
  ASSERT_TRUE(wait_until([&] { return cloud.requests().size() >= before + 3; }));
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM error_log WHERE source = 'sync' AND message = 'Cloud error 500: boom'"),
            1);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM error_log WHERE device_id = ?1", a.device_id), 1);
  status = 0;
  ASSERT_TRUE(wait_until([&] { return a.setting("cloud.last_error") == kNoInternet; }));
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM error_log WHERE message LIKE 'No internet%'"), 0);
  status = 200;
  ASSERT_TRUE(wait_until([&] { return a.setting("cloud.last_error") == ""; }));
  // The queue, the error-log row included, has gone up.
  EXPECT_TRUE(wait_until([&] { return a.queued() == 0; }));
}

TEST(SyncWorker, RunsNoPassWithoutATokenOrBeforeSetUpIsFinished) {
  FakeCloud cloud;
  cloud.use();
  SyncComputer off("a", false);
  set_setting(off.main, "cloud.last_error", "earlier");
  SyncComputer half("b", true);
  set_setting(half.main, "initialized", "0");
  {
    RunningWorker w1(off.db_path, std::chrono::milliseconds(20));
    RunningWorker w2(half.db_path, std::chrono::milliseconds(20));
    // Each request taken and the wait begun again: the worker looked and ran no pass.
    for (int i = 0; i < 5; ++i) {
      request_sync(*w1.wake);
      request_sync(*w2.wake);
      ASSERT_TRUE(wait_until([&] { return w1.idle() && w2.idle(); }));
    }
  }
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(off.setting("cloud.last_error"), "earlier");
  EXPECT_GT(half.queued(), 0);
}

TEST(SyncWorker, EndsWhenTheDatabaseCannotBeOpened) {
  testing::TempDir dir;
  auto wake = std::make_shared<SyncWake>();
  std::thread t(run_sync_worker, dir.path() / "missing.db", wake, WorkerOptions{});
  t.join();  // returns at once instead of looping
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));
  request_sync(*wake);
  EXPECT_THROW(open_sync_connection(dir.path() / "missing.db"), AppError);
}

TEST(SyncWorker, ItsConnectionWritesRowsWhoseParentsHaveNotArrived) {
  SyncComputer a;
  EXPECT_EQ(a.sync.one_i64("PRAGMA foreign_keys"), 0);
  EXPECT_EQ(a.main.one_i64("PRAGMA foreign_keys"), 1);
  a.sync.exec("INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount, "
              "total, cost, sort) VALUES ('l1', 'not-yet', 'p', 'Tablet', 1, 1, 100, 0, 100, 50, 0)");
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sale_lines WHERE id = 'l1'"), 1);
}

}  // namespace
}  // namespace tillane::sync
