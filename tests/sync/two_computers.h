// Two computers of one shop syncing through the cloud stand-in on a private
// PostgreSQL cluster: A connects as the shop's first computer, B joins it.
// Each test has a service of its own over a fresh database. Used from the
// test thread only.
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "sync/client.h"
#include "sync/cloud_config.h"
#include "sync/till.h"
#include "sync/worker.h"

namespace tillane::sync {

using standin::CloudStandin;
using testing::PrivatePostgres;
using testing::Till;

class TwoComputers : public ::testing::Test {
 protected:
  static inline std::unique_ptr<PrivatePostgres> cluster;
  static inline int databases = 0;

  static void SetUpTestSuite() {
    if (PrivatePostgres::missing_tools().empty()) cluster = std::make_unique<PrivatePostgres>();
    // Connecting starts the process's one worker; here it ends at once, and
    // the tests run their passes themselves.
    start_sync_worker("/nonexistent/tillane.db", std::make_shared<SyncWake>());
  }
  static void TearDownTestSuite() { cluster.reset(); }

  void SetUp() override {
    if (!cluster) GTEST_SKIP() << PrivatePostgres::missing_tools();
    std::string name = "shop" + std::to_string(++databases);
    pg_exec("CREATE DATABASE " + name);
    conninfo = cluster->conninfo() + " dbname=" + name;
    cloud = std::make_unique<CloudStandin>(conninfo, options());
    cloud->start();
    set_cloud_config_for_tests({cloud->base_url(), standin::kTestApiKey, ""});
    a = std::make_unique<Till>(true);
    a->connect(kEmail, kPassword);
    ASSERT_EQ(a->pass(), std::nullopt);
    b = std::make_unique<Till>(false);
    ASSERT_EQ(b->join(kEmail, kPassword, "Counter 2"), "");
  }

  virtual standin::StandinOptions options() { return {}; }

  static void pg_exec(const std::string& sql) {
    PGconn* c = PQconnectdb(cluster->conninfo().c_str());
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string msg = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(msg);
  }

  // Passes on both until neither has anything left to send.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(a->pass(), std::nullopt);
      ASSERT_EQ(b->pass(), std::nullopt);
    }
  }

  static constexpr const char* kEmail = "sana@shifa.pk";
  static constexpr const char* kPassword = "correct horse";
  std::string conninfo;
  std::unique_ptr<CloudStandin> cloud;
  std::unique_ptr<Till> a, b;
};

}  // namespace tillane::sync
