#include "app/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/shop.h"
#include "svc/import/import_run.h"
#include "svc/sales/sale_fixture.h"

namespace tillane {

namespace {
using namespace std::chrono_literals;

// Waits until `n` threads wait on `wake`; fails the test after ten seconds.
void until_sync_waiters(SyncWake& wake, int n) {
  auto waiters = [&] {
    std::lock_guard g(wake.mu);
    return wake.waiters;
  };
  auto end = std::chrono::steady_clock::now() + 10s;
  while (waiters() != n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(waiters(), n);
}
}  // namespace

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
  until_sync_waiters(wake, 1);
  request_sync(wake);
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(worker.get());
  EXPECT_FALSE(wake.flag);
  EXPECT_EQ(wake.waiters, 0);
}

TEST(SyncWake, WakeUpWithoutTheFlagWaitsOn) {
  SyncWake wake;
  auto worker = std::async(std::launch::async, [&] { return wait_for_sync_request(wake, 60s); });
  until_sync_waiters(wake, 1);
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
  PermMap perms;
  perms.set(Perm::sell, PermLevel::allow);
  state->replace_session(Session{"u1", "Ayesha", "r1", "Manager", perms, "shift-1"});
  auto copy = state->session_copy();
  state->replace_session(std::nullopt);  // signed out while the command runs
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "Ayesha");
  EXPECT_EQ(copy->shift_id, "shift-1");
  EXPECT_EQ(copy->permissions, perms);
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

namespace tillane {
namespace {
using namespace std::chrono_literals;

// Waits until `n` threads wait for the mutex (they queue in the order they
// arrived); fails the test after ten seconds.
void until_waiting(const FairMutex& m, size_t n) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (m.waiting() != n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(m.waiting(), n);
}

TEST(FairMutex, AHolderThatLocksAgainQueuesBehindEveryWaiter) {
  FairMutex m;
  std::mutex order_mu;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard g(order_mu);
    order.push_back(std::move(what));
  };
  m.lock();
  std::vector<std::thread> waiters;
  for (const char* name : {"first waiter", "second waiter", "third waiter"}) {
    waiters.emplace_back([&, name] {
      std::lock_guard g(m);
      note(name);
    });
    until_waiting(m, waiters.size());
  }
  // The import's hand-over between two batches: release, then at once take again.
  m.unlock();
  m.lock();
  note("holder again");
  m.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first waiter", "second waiter", "third waiter", "holder again"}));
  EXPECT_EQ(m.waiting(), 0u);
}

TEST(FairMutex, ShuttingFailsTheWaitersAndLaterLocksButLeavesTheHolder) {
  FairMutex m;
  m.lock();
  auto waiter = std::async(std::launch::async, [&]() -> std::string {
    try {
      std::lock_guard g(m);
      return "locked";
    } catch (const AppError& e) {
      return e.message();
    }
  });
  until_waiting(m, 1);
  m.shut();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), "Tillane is closing.");
  EXPECT_EQ(m.waiting(), 0u);
  EXPECT_TRUE(m.is_shut());
  m.unlock();  // the holder finishes its step
  EXPECT_THROW(m.lock(), AppError);
}

TEST(AppState, AClosingStateRefusesTheDatabaseToEveryCommand) {
  auto state = testing::fresh_state();
  EXPECT_FALSE(state->closing());
  testing::Gate step_done;
  std::promise<void> holding;
  // A task in the middle of a step holds the database.
  std::thread task([&] {
    auto db = state->lock_db();
    holding.set_value();
    step_done.wait();
  });
  holding.get_future().wait();
  auto waiting = std::async(std::launch::async, [&] { state->lock_db(); });
  auto end = std::chrono::steady_clock::now() + 10s;
  while (state->db_waiting() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  state->begin_closing();
  EXPECT_TRUE(state->closing());
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(waiting.get(), AppError);
  step_done.open();
  task.join();
  try {
    state->lock_db();
    ADD_FAILURE() << "the database was taken after closing began";
  } catch (const AppError& e) {
    EXPECT_EQ(e.code(), "invalid");
    EXPECT_EQ(e.message(), "Tillane is closing.");
  }
}

// A long import and the till: a sale rung up while the rows go in is
// answered at the next hand-over of the database, not after the last batch.
TEST(DbHandover, ASaleDuringALongImportCommitsBeforeTheImportEnds) {
  testing::SaleShop shop;
  testing::TempDir dir;
  const size_t rows = kImportBatchRows * 30;
  std::string csv = "Name,Price\n";
  for (size_t i = 0; i < rows; ++i) csv += "Item " + std::to_string(i) + ",10\n";
  const auto path = dir.path() / "long.csv";
  testing::write_file(path, csv);
  const Session owner = *shop.state.session_copy();

  std::atomic<size_t> done{0};
  std::promise<void> first_batch;
  auto import = std::async(std::launch::async, [&] {
    return run_import(shop.state, owner, "products", path.string(), ColumnMapping{{"name", 0}, {"price", 1}}, false,
                      [&](size_t d, size_t) {
                        if (done.exchange(d) == 0) first_batch.set_value();
                      });
  });
  first_batch.get_future().wait();
  Reply sale = shop.sell(testing::SaleShop::bill(Json::array({testing::SaleShop::line(shop.panadol, 2)}), 500));
  const size_t done_at_sale = done;
  ImportResult r = import.get();

  EXPECT_EQ(testing::code_of(sale), "ok") << testing::message_of(sale);
  EXPECT_LT(done_at_sale, rows) << "the sale waited for the whole import";
  EXPECT_EQ(r.created, static_cast<int64_t>(rows));
  EXPECT_EQ(shop.rows("sales"), 1);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM products WHERE name LIKE 'Item %'"), static_cast<int64_t>(rows));
}

}  // namespace
}  // namespace tillane

namespace tillane {

// The rows in the database file itself, leaving out whatever still sits in the WAL.
static int64_t rows_in_file(const std::filesystem::path& path) {
  auto file = db::Db::open("file:" + path.string() + "?immutable=1");
  return file.one_i64("SELECT COUNT(*) FROM t");
}

// The main connection's commits leave the WAL alone; the checkpointer's
// thread copies it into the file, and closing the state stops that thread.
TEST(AppState, WalCheckpointsRunBesideTheCommandsAndStopAtClosing) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  auto path = dir.path() / "t.db";
  auto main = db::Db::open(path);
  db::configure_main_connection(main);
  main.exec("CREATE TABLE t (x INTEGER); PRAGMA wal_checkpoint(TRUNCATE);");
  AppState state("dev", dir.path(), path, std::make_shared<SyncWake>(), std::move(main));
  // A long interval and a WAL limit of one byte: every growth of the WAL
  // calls for a checkpoint at the next look (a tenth of the interval).
  state.start_wal_checkpoints({std::chrono::milliseconds(3'000), 1});
  ASSERT_NE(state.checkpointer(), nullptr);
  {
    auto db = state.lock_db();
    EXPECT_EQ(db->one_i64("PRAGMA wal_autocheckpoint"), 0);
    db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
             "INSERT INTO t SELECT i FROM n");
  }
  // The file is read as it stands, so a read during a checkpoint may find it
  // half written; that read only counts as not yet.
  auto rows_now = [&]() -> int64_t {
    try {
      return rows_in_file(path);
    } catch (const AppError&) {
      return -1;
    }
  };
  for (int i = 0; i < 2000 && rows_now() != 5000; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rows_in_file(path), 5000) << state.checkpointer()->runs();

  EXPECT_TRUE(state.checkpointer()->running());
  state.begin_closing();
  EXPECT_GE(state.checkpointer()->runs(), 1u);
  EXPECT_FALSE(state.checkpointer()->running()) << "closing left the checkpoints running";
}

// Frames written before the checkpointer starts are copied without waiting
// for another commit.
TEST(AppState, WalCheckpointsTakeWhatTheWalHeldBeforeTheyStarted) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  auto path = dir.path() / "t.db";
  auto main = db::Db::open(path);
  db::configure_main_connection(main);
  hand_checkpoints_off(main);
  main.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  AppState state("dev", dir.path(), path, std::make_shared<SyncWake>(), std::move(main));
  ASSERT_THROW(rows_in_file(path), AppError) << "the table is still only in the WAL";
  state.start_wal_checkpoints({std::chrono::milliseconds(1'000), 1});
  for (int i = 0; i < 1000; ++i) {
    try {
      if (rows_in_file(path) == 3) break;
    } catch (const AppError&) {
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(rows_in_file(path), 3);
}

TEST(AppState, NoWalCheckpointerWithoutADatabaseFile) {
  auto state = testing::fresh_state("dev");
  EXPECT_THROW(state->start_wal_checkpoints(), AppError);
  EXPECT_EQ(state->checkpointer(), nullptr);
  // The connection keeps its own checkpoints.
  auto db = state->lock_db();
  EXPECT_NE(db->one_i64("PRAGMA wal_autocheckpoint"), 0);
}

}  // namespace tillane
