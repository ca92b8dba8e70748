#include "app/app_state.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fixture.h"

namespace tillane {

namespace {
using namespace std::chrono_literals;
}

TEST(SyncWake, RequestsBeforeTheWaitCountAsOnePass) {
  SyncWake wake;
  request_sync(wake);  // no worker waiting: the flag stays set
  request_sync(wake);
  EXPECT_TRUE(wake.flag);
  EXPECT_TRUE(wait_for_sync_request(wake, 10s));  // returns at once
  EXPECT_FALSE(wake.flag);
  EXPECT_FALSE(wait_for_sync_request(wake, 1ms));  // the second request gave no second pass
}

TEST(SyncWake, RequestWakesAWaitingWorker) {
  SyncWake wake;
  auto worker = std::async(std::launch::async, [&] { return wait_for_sync_request(wake, 60s); });
  std::this_thread::sleep_for(20ms);
  request_sync(wake);
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(worker.get());
  EXPECT_FALSE(wake.flag);
}

TEST(SyncWake, WakeUpWithoutTheFlagWaitsOn) {
  SyncWake wake;
  auto worker = std::async(std::launch::async, [&] { return wait_for_sync_request(wake, 60s); });
  std::this_thread::sleep_for(20ms);
  wake.cv.notify_all();  // no request behind it
  EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout);
  request_sync(wake);
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(worker.get());
}

TEST(SyncWake, NoRequestEndsTheWaitAtTheTimeout) {
  SyncWake wake;
  EXPECT_FALSE(wait_for_sync_request(wake, 5ms));
  EXPECT_FALSE(wake.flag);
}

TEST(AppState, SessionCopyIsTheCommandsOwn) {
  auto state = testing::fresh_state();
  EXPECT_FALSE(state->session_copy());
  state->replace_session(Session{"u1", "Ayesha", "r1", "Manager", {{"sell", "allow"}}, "shift-1"});
  auto copy = state->session_copy();
  state->replace_session(std::nullopt);  // signed out while the command runs
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "Ayesha");
  EXPECT_EQ(copy->shift_id, "shift-1");
  EXPECT_FALSE(state->session_copy());
}

TEST(AppState, ThrownErrorInsideATransactionRollsBackBeforeTheLockIsReleased) {
  auto state = testing::fresh_state();
  state->lock_db()->exec("CREATE TABLE t (x INTEGER)");
  std::thread([&] {
    try {
      auto db = state->lock_db();
      db::Tx tx(*db);
      db->run("INSERT INTO t VALUES (1)");
      throw AppError::invalid("no");
    } catch (const AppError&) {
    }
  }).join();
  auto db = state->lock_db();
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM t"), 0);
}

TEST(AppState, ReleasingTheLockEndsAReadLeftOpenByACachedStatement) {
  testing::TempDir dir;
  auto path = dir.path() / "t.db";
  auto main = db::Db::open(path);
  db::configure_main_connection(main);
  main.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2);");
  AppState state("dev", dir.path(), path, std::make_shared<SyncWake>(), std::move(main));
  {
    auto db = state.lock_db();
    auto& st = db->cached("SELECT x FROM t");
    ASSERT_TRUE(st.step());  // one row read, the rest left
  }
  auto other = db::Db::open(path);  // another connection, as the sync worker has
  other.exec("PRAGMA busy_timeout=5000; INSERT INTO t VALUES (3);");
  auto db = state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM t"), 3);
}

TEST(AppState, WrongPinTallyIsKeptPerUser) {
  auto state = testing::fresh_state();
  state->with_login_failures([](auto& m) { m["u1"].count += 2; });
  EXPECT_EQ(state->with_login_failures([](auto& m) { return m["u1"].count; }), 2u);
  EXPECT_EQ(state->with_login_failures([](auto& m) { return m.count("u2"); }), 0u);
}

}  // namespace tillane
