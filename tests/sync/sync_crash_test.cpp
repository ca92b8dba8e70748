// A computer killed in the middle of a sync pass: a child process runs
// passes on the computer's database file and is killed with SIGKILL after
// growing delays, while it pushes and while it pulls pages. After the kills
// one clean pass must leave every bill on both computers exactly once, and
// stock equal to the sum of its movements on both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "sync/cloud_config.h"
#include "sync/sync_pass.h"
#include "sync/till.h"
#include "sync/worker.h"

#include <libpq-fe.h>

namespace tillane::sync {
namespace {

using standin::CloudStandin;
using testing::PrivatePostgres;
using testing::Till;

constexpr const char* kEmail = "owner@crash.pk";
constexpr const char* kPassword = "correct horse";
constexpr int kBills = 300;

void create_database(const PrivatePostgres& pg, const std::string& name) {
  PGconn* c = PQconnectdb(pg.conninfo().c_str());
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string msg = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(msg);
}

// Runs passes on the file in a child until it is killed after `delay`.
// True when the child finished a pass before the kill.
bool pass_killed_after(const std::filesystem::path& path, std::chrono::microseconds delay) {
  pid_t pid = fork();
  if (pid == 0) {
    try {
      db::Db db = open_sync_connection(path);
      for (;;) run_sync_pass(db);
    } catch (...) {
    }
    _exit(1);
  }
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(SyncCrash, AKillMidPushOrMidPullLosesAndDoublesNothing) {
  if (!PrivatePostgres::missing_tools().empty()) GTEST_SKIP() << PrivatePostgres::missing_tools();
  PrivatePostgres cluster;
  create_database(cluster, "crashshop");
  CloudStandin cloud(cluster.conninfo() + " dbname=crashshop");
  cloud.start();
  set_cloud_config_for_tests({cloud.base_url(), "test-publishable-key", ""});
  Till a(true);
  a.connect(kEmail, kPassword);
  ASSERT_EQ(a.pass(), std::nullopt);
  Till b(false);
  ASSERT_EQ(b.join(kEmail, kPassword, "Counter 2"), "");

  std::string product = a.product_with_stock("Panadol", 100000, 300);
  for (int i = 0; i < kBills; ++i) a.sell(product, 1 + i % 3);
  const int64_t queued = a.count("SELECT COUNT(*) FROM sync_changes");
  ASSERT_GT(queued, 2 * 400) << "enough for several push batches";

  // Kills while A pushes; some land after part of the queue went up.
  auto a_path = a.dir.path() / "tillane.db";
  bool mid_push = false;
  for (int us = 500; a.count("SELECT COUNT(*) FROM sync_changes") > 0 && us < 4'000'000; us = us * 3 / 2) {
    pass_killed_after(a_path, std::chrono::microseconds(us));
    int64_t left = a.count("SELECT COUNT(*) FROM sync_changes");
    mid_push = mid_push || (left > 0 && left < queued);
  }
  EXPECT_TRUE(mid_push) << "no kill landed between two push batches";

  // Kills while B pulls the pages; some land after part of the bills came down.
  auto b_path = b.dir.path() / "tillane.db";
  bool mid_pull = false;
  for (int us = 500; b.count("SELECT COUNT(*) FROM sales") < kBills && us < 4'000'000; us = us * 3 / 2) {
    pass_killed_after(b_path, std::chrono::microseconds(us));
    int64_t got = b.count("SELECT COUNT(*) FROM sales");
    mid_pull = mid_pull || (got > 0 && got < kBills);
  }
  EXPECT_TRUE(mid_pull) << "no kill landed between two pulled pages";

  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(a.pass(), std::nullopt);
    ASSERT_EQ(b.pass(), std::nullopt);
  }
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_changes WHERE tbl NOT IN ('audit_log', 'error_log')"), 0);
  int64_t sold = a.count("SELECT SUM(-qty) FROM stock_movements WHERE kind = 'sale'");
  for (Till* t : {&a, &b}) {
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sales"), kBills);
    EXPECT_EQ(t->count("SELECT COUNT(DISTINCT invoice_no) FROM sales"), kBills);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sale_lines"), kBills);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM stock_movements WHERE product_id = ?1", product), kBills + 1);
    EXPECT_EQ(t->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", product), 100000 - sold);
    EXPECT_EQ(t->count("SELECT SUM(qty) FROM stock_movements WHERE product_id = ?1", product), 100000 - sold);
  }
  EXPECT_EQ(sold, kBills / 3 * 6);
}

}  // namespace
}  // namespace tillane::sync
