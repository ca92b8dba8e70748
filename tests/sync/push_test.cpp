// The upload half of a sync pass and the heartbeat, against a fake service
// that keeps what was pushed.
#include <gtest/gtest.h>
#include <functional>
#include <set>

#include "app/error_log.h"
#include "base/dates.h"
#include "db/change_queue.h"
#include "db/settings.h"
#include "sync/client.h"
#include "sync/computer.h"
#include "sync/fake_cloud.h"
#include "sync/sync_pass.h"

namespace tillane::sync {
namespace {

using testing::FakeCloud;
using testing::FakeReply;
using testing::FakeRequest;
using testing::SyncComputer;

const std::string kEmptyPage = R"({"changes":[],"x":"1","r":0,"more":false})";

// Pushes are answered {} and kept; pulls get an empty last page.
struct Service {
  FakeCloud cloud;
  std::function<FakeReply(const Json&)> on_push;
  Service() {
    cloud.set_handler([this](const FakeRequest& r) {
      if (r.target.ends_with("sync-pull")) return FakeReply{200, kEmptyPage};
      if (on_push) return on_push(parse_strict(r.body));
      return FakeReply{200, "{}"};
    });
    cloud.use();
  }
  std::vector<Json> pushes() {
    std::vector<Json> out;
    for (const auto& r : cloud.requests())
      if (r.target.ends_with("sync-push")) out.push_back(parse_strict(r.body));
    return out;
  }
  size_t pulls() {
    size_t n = 0;
    for (const auto& r : cloud.requests()) n += r.target.ends_with("sync-pull");
    return n;
  }
};

// Every change of every push, in order.
std::vector<Json> pushed_changes(Service& s) {
  std::vector<Json> out;
  for (const auto& p : s.pushes())
    for (const auto& c : p["changes"]) out.push_back(c);
  return out;
}

TEST(SyncPush, EachQueuedRowGoesUpOnceAsItStandsWhenSent) {
  Service s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  std::string gone = a.add_product("Panadol");
  a.main.run("UPDATE products SET name = 'Panadol 500' WHERE id = ?1", gone);
  a.main.run("UPDATE products SET rack = 'A1' WHERE id = ?1", gone);
  a.main.run("DELETE FROM products WHERE id = ?1", gone);
  std::string kept = a.add_product("Brufen");
  a.main.run("UPDATE products SET name = 'Brufen 400' WHERE id = ?1", kept);
  a.main.run("UPDATE products SET rack = 'B2' WHERE id = ?1", kept);
  std::string again = a.add_product("Flagyl");
  a.main.exec("DELETE FROM sync_changes WHERE tbl = 'products' AND row_key = '" + again + "'");
  a.main.run("DELETE FROM products WHERE id = ?1", again);
  a.main.run("INSERT INTO products(id, name, created_at, updated_at) VALUES (?1, 'Flagyl', 't', 't')", again);
  a.main.run("INSERT INTO settings(key, value) VALUES ('business.name', 'Shifa') "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");

  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto changes = pushed_changes(s);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].dump(), R"({"tbl":"products","op":"delete","key":")" + gone + R"("})");
  EXPECT_EQ(changes[1]["op"], "upsert");
  EXPECT_EQ(changes[1]["key"], kept);
  EXPECT_EQ(changes[1]["row"]["name"], "Brufen 400");
  EXPECT_EQ(changes[1]["row"]["rack"], "B2");
  EXPECT_EQ(changes[1]["row"]["min_stock"], 0);
  EXPECT_EQ(changes[1]["row"]["max_discount_pct"], 100.0);
  EXPECT_EQ(changes[1]["row"].size(), 23u);
  EXPECT_EQ(changes[2]["op"], "upsert");
  EXPECT_EQ(changes[2]["key"], again);
  EXPECT_EQ(changes[3]["row"].dump(), R"({"key":"business.name","value":"Shifa"})");
  EXPECT_EQ(a.queued(), 0);
  EXPECT_FALSE(a.setting("cloud.last_sync").empty());
  // A pass that sent something sends no heartbeat.
  EXPECT_EQ(s.pushes().size(), 1u);
  EXPECT_EQ(s.pulls(), 1u);
}

TEST(SyncPush, LargeQueuesGoUpInBatchesOfFourHundredOldestFirst) {
  Service s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  std::vector<std::string> ids;
  {
    db::Tx tx(a.main);
    for (int i = 0; i < 401; ++i) ids.push_back(a.add_product("P" + std::to_string(i)));
    tx.commit();
  }
  // The first product changes last, so it goes in the second batch.
  a.main.run("UPDATE products SET rack = 'Z' WHERE id = ?1", ids[0]);
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto pushes = s.pushes();
  ASSERT_EQ(pushes.size(), 2u);
  ASSERT_EQ(pushes[0]["changes"].size(), 400u);
  ASSERT_EQ(pushes[1]["changes"].size(), 1u);
  EXPECT_EQ(pushes[0]["changes"][0]["key"], ids[1]);
  EXPECT_EQ(pushes[1]["changes"][0]["key"], ids[0]);
  EXPECT_EQ(pushes[1]["changes"][0]["row"]["rack"], "Z");
  EXPECT_EQ(a.queued(), 0);
}

TEST(SyncPush, RowsChangedWhileTheirBatchIsInFlightGoUpAgain) {
  Service s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  std::string id = a.add_product("Panadol");
  int pushes = 0;
  s.on_push = [&](const Json&) {
    if (++pushes == 1) a.main.run("UPDATE products SET name = 'Panadol Extra' WHERE id = ?1", id);
    return FakeReply{200, "{}"};
  };
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto changes = pushed_changes(s);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["row"]["name"], "Panadol");
  EXPECT_EQ(changes[1]["row"]["name"], "Panadol Extra");
  EXPECT_EQ(a.queued(), 0);
}

TEST(SyncPush, AFailedPushKeepsTheQueueAndSkipsThePull) {
  struct Case {
    const char* rule;
    FakeReply reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {"refused", {401, R"({"error":"Invalid device token"})"}, "Cloud error 401: Invalid device token"},
      {"the connection drops", {.no_reply = true}, std::string(kNoInternet)},
      {"an empty reply", {200, ""}, "Failed to read JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Service s;
    SyncComputer a;
    int64_t before = a.queued();
    ASSERT_GT(before, 0);
    s.on_push = [&](const Json&) { return c.reply; };
    auto error = run_sync_pass(a.sync);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with(c.error)) << *error;
    EXPECT_EQ(a.queued(), before);
    EXPECT_EQ(a.setting("cloud.last_sync"), "");
    EXPECT_EQ(s.pulls(), 0u);
    // The next pass sends the same rows and empties the queue.
    s.on_push = nullptr;
    size_t sent_before = pushed_changes(s).size();
    ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
    EXPECT_EQ(pushed_changes(s).size() - sent_before, sent_before);
    EXPECT_EQ(a.queued(), 0);
  }
}

TEST(SyncPush, EntriesThatCannotGoUpNeverStopTheRest) {
  Service s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes; DELETE FROM error_log;");
  std::string ok1 = a.add_product("Panadol");
  // A key of two parts for a one-part table, and a table nobody lists.
  a.main.exec("INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', 'x|y', 'upsert'), "
              "('old_table', 'k', 'upsert')");
  // A row whose text is not UTF-8 cannot be sent; it must never go up as a delete.
  std::string bad = new_id();
  a.main.run("INSERT INTO products(id, name, created_at, updated_at) VALUES (?1, CAST(X'FF4142' AS TEXT), 't', 't')",
             bad);
  std::string ok2 = a.add_product("Brufen");

  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  std::vector<std::string> keys;
  for (const auto& c : pushed_changes(s)) {
    EXPECT_EQ(c["op"], "upsert");
    keys.push_back(c["key"]);
  }
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], ok1);
  EXPECT_EQ(keys[1], ok2);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), bad), 0);
  // The unreadable row stays queued for a later pass; the bad key and the
  // unlisted table are gone; the problems are in the error log.
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'products'"), 1);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sync_changes WHERE row_key = ?1", bad), 1);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM error_log WHERE source = 'sync' AND message LIKE '%x|y%'"), 1);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM error_log WHERE source = 'sync' AND message LIKE ?1", "%" + bad + "%"), 1);
  // Fixing the row lets it go up.
  a.main.run("UPDATE products SET name = 'Flagyl' WHERE id = ?1", bad);
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  EXPECT_EQ(pushed_changes(s).back()["row"]["name"], "Flagyl");
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'products'"), 0);
}

// The rows a pass deletes are told to the log of the file's deleted change
// rows, so the copies that follow the queue still find every change since
// they last looked: those sent, those dropped, those changed while their
// batch was in flight; a row kept back stays in the queue.
TEST(SyncPush, EveryQueueRowItDeletesIsToldToTheLog) {
  Service s;
  SyncComputer a;
  int64_t from = a.main.last_change_seq();
  std::string sent = a.add_product("Panadol");
  a.main.exec("INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', 'x|y', 'upsert'), "
              "('old_table', 'k', 'upsert')");
  std::string kept = new_id();
  a.main.run("INSERT INTO products(id, name, created_at, updated_at) VALUES (?1, CAST(X'FF4142' AS TEXT), 't', 't')",
             kept);
  int pushes = 0;
  s.on_push = [&](const Json&) {
    if (++pushes == 1) a.main.run("UPDATE products SET name = 'Panadol Extra' WHERE id = ?1", sent);
    return FakeReply{200, "{}"};
  };
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  ASSERT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'products'"), 1);
  auto since = db::changes_since(a.main, from, a.main.last_change_seq(), {"products", "old_table"}, 1000);
  ASSERT_TRUE(since.has_value());
  EXPECT_TRUE(since->complete);
  std::set<std::pair<std::string, std::string>> rows(since->rows.begin(), since->rows.end());
  EXPECT_EQ(rows, (std::set<std::pair<std::string, std::string>>{
                      {"products", sent}, {"products", "x|y"}, {"old_table", "k"}, {"products", kept}}));
  // Rows another program deletes are not told: the range is no longer complete.
  a.main.exec("DELETE FROM sync_changes");
  since = db::changes_since(a.main, from, a.main.last_change_seq(), {"products"}, 1000);
  ASSERT_TRUE(since.has_value());
  EXPECT_FALSE(since->complete);
}

TEST(SyncPush, TwoPartKeysReadTheirRow) {
  Service s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  a.main.exec("PRAGMA foreign_keys=OFF; INSERT INTO sale_line_batches VALUES ('line-a', 'batch-b', 3); PRAGMA foreign_keys=ON;");
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto changes = pushed_changes(s);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["key"], "line-a|batch-b");
  EXPECT_EQ(changes[0]["row"].dump(), R"({"sale_line_id":"line-a","batch_id":"batch-b","qty_base":3})");
}

TEST(SyncHeartbeat, GoesOutWhenNothingWasSentForMoreThanFiveMinutes) {
  // Times are worked out when each case runs, so a slow machine does not age them.
  using Last = std::function<std::optional<std::string>()>;
  struct Case {
    const char* rule;
    Last last;  // cloud.last_heartbeat
    bool sent;
  };
  auto at = [](std::optional<std::string> v) -> Last { return [v] { return v; }; };
  auto ago = [](int ms) -> Last {
    return [ms] { return std::optional(format_utc_rfc3339(now() - std::chrono::milliseconds(ms))); };
  };
  std::vector<Case> cases = {
      {"none yet", at(std::nullopt), true},
      {"290 seconds ago", ago(290'000), false},
      {"ten minutes ago", ago(600'000), true},
      {"in the future", ago(-600'000), false},
      {"not a time", at("yesterday"), true},
      {"with an offset, 10 minutes ago",
       [] { return std::optional(format_utc_rfc3339(now() - std::chrono::minutes(10)).substr(0, 23) + "+00:00"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Service s;
    SyncComputer a;
    a.main.exec("DELETE FROM sync_changes");
    const auto last = c.last();
    if (last) set_setting(a.main, "cloud.last_heartbeat", *last);
    ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
    auto pushes = s.pushes();
    ASSERT_EQ(pushes.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(pushes[0].dump(), R"({"changes":[],"appVersion":"0.6.0"})");
      EXPECT_NE(a.setting("cloud.last_heartbeat"), last.value_or(""));
    } else {
      EXPECT_EQ(a.setting("cloud.last_heartbeat"), last.value_or(""));
    }
    EXPECT_FALSE(a.setting("cloud.last_sync").empty());
    EXPECT_EQ(s.pulls(), 1u);
  }
}

TEST(SyncHeartbeat, DueStrictlyAfterThreeHundredSeconds) {
  SysTime t0 = testing::utc(2026, 3, 1, 10, 0, 0);
  EXPECT_TRUE(heartbeat_due(std::nullopt, t0));
  EXPECT_FALSE(heartbeat_due(t0, t0 + std::chrono::seconds(300)));
  EXPECT_TRUE(heartbeat_due(t0, t0 + std::chrono::seconds(300) + std::chrono::nanoseconds(1)));
  EXPECT_FALSE(heartbeat_due(t0, t0));
  EXPECT_FALSE(heartbeat_due(t0 + std::chrono::minutes(10), t0));
  EXPECT_EQ(parse_rfc3339("2026-03-01T15:30:00.5+05:30"), t0 + std::chrono::milliseconds(500));
  EXPECT_EQ(parse_rfc3339("2026-03-01T10:00:00Z"), t0);
  for (const char* bad : {"", "2026-03-01", "2026-03-01T10:00:00", "2026-02-30T10:00:00Z", "2026-03-01T10:00:00.Z",
                          "2026-03-01T10:00:00Zx"})
    EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
}

TEST(SyncPass, NeedsADeviceToken) {
  Service s;
  SyncComputer a("a", false);
  EXPECT_EQ(run_sync_pass(a.sync), "Not connected");
  EXPECT_TRUE(s.cloud.requests().empty());
}

}  // namespace
}  // namespace tillane::sync
