// The cloud commands through the command table against the cloud stand-in on
// a private PostgreSQL cluster: the owner connects the first computer, a new
// computer finds the shop and joins it, refusals keep everything as it was,
// disconnecting, the status figures and the conflicts list.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "support/shop.h"
#include "db/settings.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"
#include "sync/cloud_config.h"
#include "sync/join.h"
#include "sync/till.h"
#include "sync/worker.h"

namespace tillane::sync {
namespace {

// A cashier whose role denies every key, settings among them.
Session cashier_without_settings() {
  return Session{"u1", "Bilal", "r1", "Cashier", build_permission_map(std::string(kPermCount, '-')), std::nullopt};
}

using standin::CloudStandin;
using testing::code_of;
using testing::message_of;
using testing::PrivatePostgres;
using testing::Till;

constexpr const char* kEmail = "sana@shifa.pk";
constexpr const char* kPassword = "correct horse";

class CloudCommands : public ::testing::Test {
 protected:
  static inline std::unique_ptr<PrivatePostgres> cluster;
  static inline int databases = 0;

  static void SetUpTestSuite() {
    if (PrivatePostgres::missing_tools().empty()) cluster = std::make_unique<PrivatePostgres>();
    // The worker starts once per process: started here on a file that does
    // not exist, it ends at once, and the passes of these tests run by hand.
    start_sync_worker("/nonexistent/tillane.db", std::make_shared<SyncWake>());
  }
  static void TearDownTestSuite() { cluster.reset(); }

  void SetUp() override {
    if (!cluster) GTEST_SKIP() << PrivatePostgres::missing_tools();
    start_cloud({});
    forget_join_sign_in();
    a = std::make_unique<Till>(true);
  }
  void TearDown() override { forget_join_sign_in(); }

  // A service of its own over a fresh database.
  void start_cloud(standin::StandinOptions options) {
    std::string name = "cmds" + std::to_string(++databases);
    PGconn* c = PQconnectdb(cluster->conninfo().c_str());
    PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
    PQfinish(c);
    cloud.reset();
    cloud = std::make_unique<CloudStandin>(cluster->conninfo() + " dbname=" + name, options);
    cloud->start();
    set_cloud_config_for_tests({cloud->base_url(), "test-publishable-key", "https://portal.test"});
  }

  Json connect_args(const std::string& email = kEmail, const std::string& password = kPassword, bool create = true) {
    return Json{{"email", email}, {"password", password}, {"createAccount", create}};
  }
  Json join_args(Till& t, const std::optional<std::string>& branch_id, const std::string& branch_name,
                 const std::string& device_name = "Counter 2", std::string business_id = "") {
    if (business_id.empty()) business_id = found[0]["id"].get<std::string>();
    Json input{{"businessId", business_id}, {"branchName", branch_name}, {"deviceName", device_name}};
    input["branchId"] = branch_id ? Json(*branch_id) : Json(nullptr);
    return Json{{"input", input}};
  }
  void find(Till& t) { found = t.ok("join_find_shops", {{"email", kEmail}, {"password", kPassword}}); }

  std::unique_ptr<CloudStandin> cloud;
  std::unique_ptr<Till> a;
  Json found;
};

TEST_F(CloudCommands, TheFirstComputerConnectsAndASecondJoinsAndReceivesTheShop) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  a->sell(panadol, 10);
  // Queued before the connect: kept; every row without an entry gets one.
  int64_t rows = 0;
  Json status = a->ok("cloud_connect", connect_args("  Sana@Shifa.PK ", kPassword, true));
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["email"], kEmail);
  EXPECT_EQ(status["businessName"], "Shifa Pharmacy");
  EXPECT_EQ(status["branchName"], "Gulberg");
  EXPECT_EQ(status["lastError"], nullptr);
  EXPECT_EQ(status["portalUrl"], "https://portal.test");
  EXPECT_FALSE(status.dump().contains(a->setting("cloud.device_token")));
  EXPECT_EQ(a->setting("cloud.email"), kEmail);
  EXPECT_EQ(a->setting("cloud.pull_r"), "0");
  // Every row queued, settings only for the shared keys, plus the connect's
  // own audit entry; the backfill waits for the connect's full pull.
  for (const char* t : {"products", "sales", "sale_lines", "sale_line_batches", "batches", "users", "roles"}) {
    int64_t n = a->count(std::string("SELECT COUNT(*) FROM \"") + t + "\"");
    EXPECT_EQ(a->count("SELECT COUNT(DISTINCT row_key) FROM sync_changes WHERE tbl = ?1", t), n) << t;
    rows += n;
  }
  EXPECT_GT(rows, 0);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'settings' AND row_key = 'device.name'"), 0);
  std::string line_batch = a->text("SELECT sale_line_id || '|' || batch_id FROM sale_line_batches");
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'sale_line_batches' AND row_key = ?1", line_batch), 1);
  EXPECT_EQ(a->count("SELECT COUNT(DISTINCT row_key) FROM sync_changes WHERE tbl = 'audit_log'"),
            a->count("SELECT COUNT(*) FROM audit_log"));
  EXPECT_EQ(a->setting("cloud.backfill"), "1");
  EXPECT_EQ(a->setting("cloud.pull_full"), "1");
  EXPECT_EQ(a->text("SELECT summary FROM audit_log WHERE action = 'cloud_connect'"),
            std::string("Connected this computer to the cloud as ") + kEmail);
  EXPECT_EQ(status["pending"], a->count("SELECT COUNT(*) FROM (SELECT 1 FROM sync_changes GROUP BY tbl, row_key)"));
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->ok("cloud_status")["pending"], 0);
  EXPECT_NE(a->ok("cloud_status")["lastSync"], nullptr);

  // The second computer: not set up, finds the shop with one computer in it.
  Till b(false);
  EXPECT_EQ(b.ok("setup_status")["joining"], false);
  find(b);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "Shifa Pharmacy");
  EXPECT_EQ(found[0]["vertical"], "pharmacy");
  EXPECT_EQ(found[0]["computers"], 1);
  ASSERT_EQ(found[0]["branches"].size(), 1u);
  EXPECT_EQ(found[0]["branches"][0]["id"], a->setting("branch.id"));
  EXPECT_TRUE(has_join_sign_in());

  Json r = b.ok("join_shop", join_args(b, a->setting("branch.id"), " Gulberg ", "  Counter 2 "));
  EXPECT_EQ(r, nullptr);
  EXPECT_FALSE(has_join_sign_in());
  EXPECT_EQ(b.setting("initialized"), "1");
  EXPECT_EQ(b.setting("device.name"), "Counter 2");
  EXPECT_EQ(b.setting("branch.name"), "Gulberg");
  EXPECT_EQ(b.setting("cloud.email"), kEmail);
  EXPECT_EQ(b.setting("receipt.width"), "80");
  EXPECT_NE(b.setting("invoice.prefix"), a->setting("invoice.prefix"));
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM branches"), 1);
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM users WHERE active = 1"), a->count("SELECT COUNT(*) FROM users WHERE active = 1"));
  EXPECT_EQ(b.count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 90);
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(b.text("SELECT summary FROM audit_log WHERE action = 'cloud_join'"),
            "Joined Shifa Pharmacy as Counter 2 at Gulberg");
  Json setup = b.ok("setup_status");
  EXPECT_EQ(setup["initialized"], true);
  EXPECT_EQ(setup["joining"], false);
  // Done once: the kept sign-in is gone and the computer is set up.
  EXPECT_EQ(message_of(b.call("join_shop", join_args(b, a->setting("branch.id"), "Gulberg"))),
            "This computer is already set up.");
  EXPECT_EQ(message_of(b.call("join_find_shops", {{"email", kEmail}, {"password", kPassword}})),
            "This computer is already set up.");
  // The shared defaults B added travel back; B's own bill reaches A.
  EXPECT_EQ(b.pass(), std::nullopt);
  std::string owner = b.text("SELECT u.id FROM users u JOIN roles r ON r.id = u.role_id WHERE r.name = 'Owner'");
  set_session(*b.state, load_session(*b.state->lock_db(), owner));
  std::string bill_b = b.sell(panadol, 5);
  ASSERT_EQ(b.pass(), std::nullopt);
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", bill_b), 1);
  EXPECT_EQ(a->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 85);
}

TEST_F(CloudCommands, ConnectRefusalsChangeNothing) {
  ASSERT_EQ(code_of(a->call("cloud_connect", connect_args())), "ok");
  Till other(true);
  struct Case {
    const char* what;
    Json args;
    std::string message;
  } cases[] = {
      {"bad address", connect_args("sana.shifa.pk"), "Enter your email and a password of at least 8 characters."},
      {"short password", connect_args(kEmail, "seven77"), "Enter your email and a password of at least 8 characters."},
      {"wrong password", connect_args(kEmail, "not the password", false), "The email or password is wrong."},
      {"account exists", connect_args(kEmail, kPassword, true),
       "An account with this email already exists. Choose \u201cI already have an account\u201d."},
      {"shop has other computers", connect_args(kEmail, kPassword, false),
       "This account already has a shop with other computers. To add this computer, reinstall Tillane on it and "
       "choose \u201cJoin an existing shop\u201d on the first screen."},
  };
  int64_t queued = other.count("SELECT COUNT(*) FROM sync_changes");
  for (const auto& c : cases) {
    Reply r = other.call("cloud_connect", c.args);
    EXPECT_EQ(code_of(r), "invalid") << c.what;
    EXPECT_EQ(message_of(r), c.message) << c.what;
    EXPECT_EQ(other.setting("cloud.device_token"), "") << c.what;
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM sync_changes"), queued) << c.what;
    EXPECT_EQ(other.count("SELECT COUNT(*) FROM audit_log WHERE action = 'cloud_connect'"), 0) << c.what;
  }
  // The same computer connecting again passes the devices check.
  EXPECT_EQ(code_of(a->call("cloud_connect", connect_args(kEmail, kPassword, false))), "ok");
  // Only the owner connects or disconnects.
  set_session(*other.state, cashier_without_settings());
  EXPECT_EQ(message_of(other.call("cloud_connect", connect_args())),
            "Only the owner can connect this computer to the cloud.");
  EXPECT_EQ(message_of(other.call("cloud_disconnect")), "Only the owner can disconnect this computer from the cloud.");
  set_session(*other.state, std::nullopt);
  EXPECT_EQ(code_of(other.call("cloud_connect", connect_args())), "no_session");
}

TEST_F(CloudCommands, ASignUpAwaitingConfirmationWritesNothing) {
  start_cloud({.require_confirmation = true});
  Reply r = a->call("cloud_connect", connect_args(" SANA@shifa.pk"));
  EXPECT_EQ(message_of(r), std::string("We sent a confirmation email to ") + kEmail +
                               ". Open the link in it, then choose \u201cI already have an account\u201d and connect.");
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM settings WHERE key LIKE 'cloud.%'"), 0);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM audit_log WHERE action = 'cloud_connect'"), 0);
  EXPECT_EQ(message_of(a->call("cloud_connect", connect_args(kEmail, kPassword, false))),
            "Confirm your email first: open the link we sent, then press Connect again.");
  cloud->confirm_account(kEmail);
  EXPECT_EQ(a->ok("cloud_connect", connect_args(kEmail, kPassword, false))["connected"], true);
}

TEST_F(CloudCommands, DisconnectRemovesTheCloudSettingsOnly) {
  a->ok("cloud_connect", connect_args());
  ASSERT_EQ(a->pass(), std::nullopt);
  a->product_with_stock("Brufen", 5, 100);
  std::string prefix = a->setting("invoice.prefix");
  int64_t queued = a->count("SELECT COUNT(*) FROM sync_changes");
  ASSERT_GT(queued, 0);
  EXPECT_EQ(a->ok("cloud_disconnect"), nullptr);
  for (const char* k : {"cloud.device_token", "cloud.email", "cloud.business_name", "cloud.last_sync",
                        "cloud.last_error", "cloud.pull_x", "cloud.pull_r", "cloud.last_pull"})
    EXPECT_EQ(a->count("SELECT COUNT(*) FROM settings WHERE key = ?1", k), 0) << k;
  EXPECT_EQ(a->setting("invoice.prefix"), prefix);
  // The queue stays; the disconnect's own audit entry is queued like any row.
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_changes"), queued + 1);
  EXPECT_EQ(a->text("SELECT summary FROM audit_log WHERE action = 'cloud_disconnect'"),
            "Disconnected this computer from the cloud");
  Json status = a->ok("cloud_status");
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["email"], nullptr);
  EXPECT_EQ(status["lastSync"], nullptr);
  EXPECT_EQ(status["pending"], a->count("SELECT COUNT(*) FROM (SELECT 1 FROM sync_changes GROUP BY tbl, row_key)"));
  // A pass finds no token now.
  EXPECT_EQ(a->pass(), "Not connected");
  // Disconnecting again deletes nothing and still leaves its entry.
  EXPECT_EQ(a->ok("cloud_disconnect"), nullptr);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM audit_log WHERE action = 'cloud_disconnect'"), 2);
}

TEST_F(CloudCommands, StatusFiguresAndTheConflictsList) {
  Json st = a->ok("cloud_status");
  EXPECT_EQ(st["connected"], false);
  for (const char* k : {"email", "businessName", "lastSync", "lastPull", "lastError", "lastBackup"})
    EXPECT_EQ(st[k], nullptr) << k;
  EXPECT_EQ(st["portalUrl"], "https://portal.test");
  int64_t before = st["pending"].get<int64_t>();
  EXPECT_GT(before, 0);  // the set-up's own rows, queued by the triggers
  std::string id = a->product_with_stock("Calpol", 5, 100);
  int64_t after_product = a->ok("cloud_status")["pending"].get<int64_t>();
  {
    auto db = a->state->lock_db();
    for (int i = 0; i < 3; ++i) db->run("UPDATE products SET name = ?2 WHERE id = ?1", id, "Calpol " + std::to_string(i));
  }
  // Three changes of one product count once.
  EXPECT_EQ(a->ok("cloud_status")["pending"], after_product);
  {
    auto db = a->state->lock_db();
    set_setting(*db, "invoice.prefix", "");
    set_setting(*db, "cloud.last_error", "");
    set_setting(*db, "cloud.portal_url", "https://owner.example.pk/x");
    // Another computer's backup arrives with the audit log; only ours counts.
    db->run("INSERT INTO audit_log(id, user_name, action, summary, device_id, created_at) "
            "VALUES ('x1', 'System', 'backup', 'Backup', 'other-device', '2030-01-01T00:00:00.000Z')");
  }
  st = a->ok("cloud_status");
  EXPECT_EQ(st["prefix"], nullptr);
  EXPECT_EQ(st["lastError"], nullptr);
  EXPECT_EQ(st["portalUrl"], "https://owner.example.pk/x");
  EXPECT_EQ(st["lastBackup"], nullptr);
  a->ok("backup_now");
  st = a->ok("cloud_status");
  EXPECT_EQ(st["lastBackup"], a->text("SELECT MAX(created_at) FROM audit_log WHERE action = 'backup' AND device_id = ?1",
                                      a->state->device_id));
  EXPECT_NE(st["lastBackup"], nullptr);

  // 250 conflicts: all counted, the 200 newest listed, newest first.
  {
    auto db = a->state->lock_db();
    for (int i = 1; i <= 250; ++i)
      db->run("INSERT INTO sync_conflicts(tbl, row_key, error, created_at) VALUES ('sale_lines', ?1, 'UNIQUE failed', ?2)",
              "k" + std::to_string(i), "2026-01-01T00:00:00.000Z");
  }
  EXPECT_EQ(a->ok("cloud_status")["conflicts"], 250);
  Json list = a->ok("cloud_conflicts");
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[0]["rowKey"], "k250");
  EXPECT_EQ(list[199]["rowKey"], "k51");
  EXPECT_EQ(list[0]["tbl"], "sale_lines");
  EXPECT_EQ(list[0]["error"], "UNIQUE failed");
  EXPECT_EQ(list[0]["createdAt"], "2026-01-01T00:00:00.000Z");

  // A cashier without settings sees the status, not the conflicts.
  set_session(*a->state, cashier_without_settings());
  EXPECT_EQ(code_of(a->call("cloud_status")), "ok");
  EXPECT_EQ(code_of(a->call("cloud_sync_now")), "ok");
  EXPECT_EQ(code_of(a->call("cloud_conflicts")), "forbidden");
  set_session(*a->state, std::nullopt);
  for (const char* c : {"cloud_status", "cloud_sync_now", "cloud_conflicts", "cloud_disconnect"})
    EXPECT_EQ(code_of(a->call(c)), "no_session") << c;
}

TEST_F(CloudCommands, JoinRefusalsAndAHalfJoinedComputer) {
  a->ok("cloud_connect", connect_args());
  Till b(false);
  // Before any sign-in, and with a wrong password.
  EXPECT_EQ(message_of(b.call("join_shop", join_args(b, "x", "Gulberg", "Counter 2", "biz"))),
            "Sign in with the owner's email first.");
  EXPECT_EQ(message_of(b.call("join_find_shops", {{"email", kEmail}, {"password", "not the password"}})),
            "The email or password is wrong.");
  EXPECT_FALSE(has_join_sign_in());
  EXPECT_EQ(message_of(b.call("join_find_shops", {{"email", "nobody"}, {"password", kPassword}})),
            "Enter your email and a password of at least 8 characters.");
  find(b);
  ASSERT_EQ(found.size(), 1u);
  // A wrong password later leaves the earlier sign-in in place.
  b.call("join_find_shops", {{"email", kEmail}, {"password", "not the password"}});
  EXPECT_TRUE(has_join_sign_in());
  struct Case {
    const char* what;
    Json args;
    std::string message;
  } cases[] = {
      {"blank computer name", join_args(b, std::nullopt, "DHA", "   "), "Choose a branch and name this computer."},
      {"blank branch name", join_args(b, a->setting("branch.id"), " "), "Choose a branch and name this computer."},
      {"another account's shop", join_args(b, std::nullopt, "DHA", "Counter 2", "not-our-shop"),
       "Cloud error 403: This shop does not belong to the account"},
  };
  for (const auto& c : cases) {
    Reply r = b.call("join_shop", c.args);
    EXPECT_EQ(code_of(r), "invalid") << c.what;
    EXPECT_EQ(message_of(r), c.message) << c.what;
    EXPECT_EQ(b.setting("cloud.device_token"), "") << c.what;
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM branches"), 0) << c.what;
    EXPECT_TRUE(has_join_sign_in()) << c.what;
  }
  EXPECT_EQ(code_of(b.call("join_shop", {{"input", {{"businessId", 5}, {"branchName", "x"}, {"deviceName", "y"}}}})),
            "refused");

  // A has not uploaded yet: no staff come down, and B is half joined.
  Reply r = b.call("join_shop", join_args(b, std::nullopt, " DHA "));
  EXPECT_EQ(message_of(r),
            "No staff came down from the cloud yet. Make sure the first computer is connected and has synced, then try "
            "again.");
  EXPECT_NE(b.setting("cloud.device_token"), "");
  EXPECT_EQ(b.setting("initialized"), "");
  std::string first_branch = b.setting("branch.id");
  EXPECT_EQ(b.text("SELECT name FROM branches WHERE id = ?1", first_branch), "DHA");
  EXPECT_EQ(b.ok("setup_status")["joining"], true);
  EXPECT_EQ(b.call("setup_status").value["initialized"], false);
  // A set-up of its own is refused there; finishing the join works.
  Json setup{{"input", {{"vertical", "pharmacy"}, {"businessName", "Second"}, {"branchName", "X"},
                        {"ownerName", "Someone"}, {"pin", "1234"}}}};
  EXPECT_EQ(code_of(b.call("setup_initialize", setup)), "invalid");
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM users"), 0);
  ASSERT_EQ(a->pass(), std::nullopt);
  ASSERT_TRUE(has_join_sign_in());
  EXPECT_EQ(b.ok("join_shop", join_args(b, first_branch, "DHA")), nullptr);
  EXPECT_EQ(b.setting("initialized"), "1");
  EXPECT_EQ(b.setting("branch.id"), first_branch);
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM branches"), 2);
  EXPECT_EQ(b.setting("security.pin_length"), a->setting("security.pin_length"));
  // The new branch went up with the join's own pass: A receives it.
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->text("SELECT name FROM branches WHERE id = ?1", first_branch), "DHA");
}

}  // namespace
}  // namespace tillane::sync
