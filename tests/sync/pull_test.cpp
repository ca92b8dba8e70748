// The download half of a sync pass: pulled pages applied in one transaction
// each, the rules on what is written, conflicts, stock on hand and the cursor.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "sync/computer.h"
#include "sync/fake_cloud.h"
#include "sync/sync_pass.h"

namespace tillane::sync {
namespace {

using testing::FakeCloud;
using testing::FakeReply;
using testing::FakeRequest;
using testing::SyncComputer;

Pulled page_of(const std::string& changes_json, bool more = false) {
  Json v = parse_strict(R"({"changes":)" + changes_json + R"(,"x":"x1","r":7,"more":)" + (more ? "true" : "false") + "}");
  return read_pulled(v);
}

Json product_row(const std::string& id, const std::string& name, const Json& barcode = nullptr) {
  return Json{{"id", id}, {"name", name}, {"barcode", barcode}, {"base_unit", "Tablet"}, {"min_stock", 0},
              {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-01T00:00:00.000Z"}};
}

std::string change(const std::string& tbl, const std::string& op, const Json& row, const Json& key = nullptr) {
  Json c{{"tbl", tbl}, {"op", op}, {"key", key}};
  if (!row.is_null()) c["row"] = row;
  return c.dump();
}

std::vector<std::pair<std::string, std::string>> conflicts(db::Db& db) {
  std::vector<std::pair<std::string, std::string>> out;
  auto st = db.prepare("SELECT row_key, error FROM sync_conflicts ORDER BY id");
  while (st.step()) out.emplace_back(st.text(0), st.text(1));
  return out;
}

TEST(SyncPull, RowsFromTheCloudAreWrittenWithoutBeingQueuedAgain) {
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  std::string mine = a.add_product("Local edit");  // still queued
  std::string theirs = new_id();
  auto page = page_of("[" + change("products", "upsert", product_row(theirs, "Panadol")) + "," +
                      change("products", "upsert", product_row(mine, "Cloud version")) + "," +
                      change("settings", "upsert", Json{{"key", "business.name"}, {"value", "Shifa Chain"}}) + "," +
                      change("settings", "upsert", Json{{"key", "branch.name"}, {"value", "Elsewhere"}}) + "," +
                      change("settings", "upsert", Json{{"key", "invoice.prefix"}, {"value", "C9-"}}) + "," +
                      change("sync_changes", "upsert", Json{{"seq", 1}}) + "," +
                      change("products", "delete", nullptr, nullptr) + "]");
  EXPECT_EQ(apply_page(a.sync, page), 0);
  EXPECT_EQ(*a.main.opt_text("SELECT name FROM products WHERE id = ?1", theirs), "Panadol");
  EXPECT_EQ(*a.main.opt_text("SELECT name FROM products WHERE id = ?1", mine), "Local edit");
  EXPECT_EQ(a.setting("business.name"), "Shifa Chain");
  EXPECT_EQ(a.setting("branch.name"), "Gulberg");
  EXPECT_NE(a.setting("invoice.prefix"), "C9-");
  // Only the local edit is queued; the mute row is gone.
  EXPECT_EQ(a.queued(), 1);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM sync_mute"), 0);
  EXPECT_EQ(a.setting("cloud.pull_x"), "x1");
  EXPECT_EQ(a.setting("cloud.pull_r"), "7");
  EXPECT_FALSE(a.setting("cloud.last_pull").empty());
  // A later local write is queued as usual.
  a.main.run("UPDATE products SET rack = 'C3' WHERE id = ?1", theirs);
  EXPECT_EQ(a.queued(), 2);
}

TEST(SyncPull, PartialRowsUpdateOnlyTheirColumns) {
  SyncComputer a;
  std::string id = a.add_product("Panadol", "111");
  a.main.run("UPDATE products SET rack = 'A1' WHERE id = ?1", id);
  a.main.exec("DELETE FROM sync_changes");
  std::string fresh = new_id();
  auto page = page_of("[" + change("products", "upsert", Json{{"id", id}, {"name", "Panadol 500"}}) + "," +
                      change("products", "upsert", Json{{"id", fresh}, {"name", "Only a name"}}) + "," +
                      change("products", "upsert", Json{{"id", id}}) + "]");
  EXPECT_EQ(apply_page(a.sync, page), 1);
  EXPECT_EQ(*a.main.opt_text("SELECT name || '/' || rack || '/' || barcode FROM products WHERE id = ?1", id),
            "Panadol 500/A1/111");
  auto c = conflicts(a.main);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, fresh);
  EXPECT_NE(c[0].second.find("NOT NULL"), std::string::npos) << c[0].second;
}

TEST(SyncPull, RowsThatCannotBeWrittenBecomeConflictsAndThePageGoesOn) {
  SyncComputer a;
  std::string local = a.add_product("Panadol", "8964000");
  a.main.exec("DELETE FROM sync_changes");
  std::string clash = new_id(), after = new_id(), mov = new_id();
  auto page = page_of("[" + change("products", "upsert", product_row(clash, "Copy", "8964000")) + "," +
                      change("products", "delete", nullptr, "a|b") + "," +
                      change("stock_movements", "upsert",
                             Json{{"id", mov}, {"product_id", local}, {"batch_id", "b1"}, {"qty", "ten"},
                                  {"kind", "sale"}, {"cost_per_base", 1.5}, {"device_id", "d"}, {"created_at", "t"}}) +
                      "," + change("products", "upsert", Json{{"id", local}, {"min_stock", "many"}}) + "," +
                      change("products", "upsert", product_row(after, "After")) + "]");
  EXPECT_EQ(apply_page(a.sync, page), 4);
  auto c = conflicts(a.main);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].first, clash);
  EXPECT_NE(c[0].second.find("UNIQUE constraint failed: products.barcode"), std::string::npos) << c[0].second;
  EXPECT_EQ(c[1].first, "a|b");
  EXPECT_NE(c[1].second.find("wrong number of parameters"), std::string::npos) << c[1].second;
  EXPECT_EQ(c[2].first, mov);
  EXPECT_NE(c[2].second.find("qty"), std::string::npos) << c[2].second;
  EXPECT_NE(c[3].second.find("min_stock"), std::string::npos) << c[3].second;
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM stock_movements WHERE id = ?1", mov), 0);
  EXPECT_EQ(a.main.one_i64("SELECT min_stock FROM products WHERE id = ?1", local), 0);
  EXPECT_EQ(*a.main.opt_text("SELECT name FROM products WHERE id = ?1", after), "After");
}

TEST(SyncPull, AppendOnlyTablesNeverLoseOrChangeARow) {
  SyncComputer a;
  std::string product = a.add_product("Panadol");
  a.main.run("INSERT INTO batches(id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
             "VALUES ('b1', ?1, 'L1', 2.0, 0, 't', 't')", product);
  a.main.run("INSERT INTO stock_movements(id, product_id, batch_id, qty, kind, device_id, created_at) "
             "VALUES ('m1', ?1, 'b1', 5, 'opening', 'd', 't')", product);
  a.main.exec("DELETE FROM sync_changes");
  std::string audit = *a.main.opt_text("SELECT id FROM audit_log LIMIT 1");
  auto page = page_of("[" + change("stock_movements", "upsert",
                                   Json{{"id", "m1"}, {"product_id", product}, {"batch_id", "b1"}, {"qty", 99},
                                        {"kind", "opening"}, {"device_id", "d"}, {"created_at", "t"}}) + "," +
                      change("stock_movements", "delete", nullptr, "m1") + "," +
                      change("audit_log", "delete", nullptr, audit) + "]");
  EXPECT_EQ(apply_page(a.sync, page), 0);
  EXPECT_EQ(a.main.one_i64("SELECT qty FROM stock_movements WHERE id = 'm1'"), 5);
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM audit_log WHERE id = ?1", audit), 1);
  EXPECT_TRUE(conflicts(a.main).empty());
}

TEST(SyncPull, StockOnHandIsRebuiltForTheBatchesAPageTouched) {
  SyncComputer a;
  std::string product = a.add_product("Panadol");
  a.main.run("INSERT INTO batches(id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
             "VALUES ('b1', ?1, 'L1', 2.0, 0, 't', 't')", product);
  a.main.run("INSERT INTO stock_movements(id, product_id, batch_id, qty, kind, device_id, created_at) "
             "VALUES ('m0', ?1, 'b1', 10, 'opening', 'd', 't')", product);
  a.main.run("UPDATE batches SET qty_on_hand = 10 WHERE id = 'b1'");
  a.main.exec("DELETE FROM sync_changes");
  auto mov = [&](const std::string& id, const std::string& batch, int qty) {
    return change("stock_movements", "upsert",
                  Json{{"id", id}, {"product_id", product}, {"batch_id", batch}, {"qty", qty}, {"kind", "sale"},
                       {"cost_per_base", 2.0}, {"device_id", "other"}, {"created_at", "t"}});
  };
  Json batch_row{{"id", "b1"}, {"product_id", product}, {"batch_no", "L1"}, {"cost_per_base", 2.0},
                 {"created_at", "t"}, {"updated_at", "t2"}};
  Json new_batch{{"id", "b2"}, {"product_id", product}, {"batch_no", "L2"}, {"cost_per_base", 3.0},
                 {"created_at", "t"}, {"updated_at", "t"}};
  auto page = page_of("[" + mov("m1", "b1", -3) + "," + mov("m2", "b1", -2) + "," +
                      change("batches", "upsert", batch_row) + "," + change("batches", "upsert", new_batch) + "]");
  EXPECT_EQ(apply_page(a.sync, page), 0);
  EXPECT_EQ(a.main.one_i64("SELECT qty_on_hand FROM batches WHERE id = 'b1'"), 5);
  EXPECT_EQ(a.main.one_i64("SELECT qty_on_hand FROM batches WHERE id = 'b2'"), 0);
  EXPECT_EQ(a.queued(), 0);
}

TEST(SyncPull, JsonValuesAreStoredAsTheirSqliteValues) {
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  std::string id = new_id();
  Json row = product_row(id, "Typed");
  row["track_expiry"] = true;
  row["tax_pct"] = 2.0;
  row["rack"] = "5";
  row["max_discount_pct"] = parse_strict("18446744073709551615");
  row["attributes"] = parse_strict(R"({"b":1,"a":[true,null]})");
  EXPECT_EQ(apply_page(a.sync, page_of("[" + change("products", "upsert", row) + "]")), 0);
  auto st = a.main.prepare(
      "SELECT typeof(track_expiry), track_expiry, typeof(tax_pct), typeof(rack), rack, typeof(max_discount_pct), "
      "attributes FROM products WHERE id = ?1");
  st.bind(1, id);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "integer");
  EXPECT_EQ(st.i64(1), 1);
  EXPECT_EQ(st.text(2), "real");
  EXPECT_EQ(st.text(3), "text");
  EXPECT_EQ(st.text(4), "5");
  EXPECT_EQ(st.text(5), "real");
  EXPECT_EQ(st.text(6), R"({"a":[true,null],"b":1})");
}

// A service that answers pulls from a list of pages and keeps the requests.
struct PagedService {
  FakeCloud cloud;
  std::vector<FakeReply> pages;
  size_t next = 0;
  PagedService() {
    cloud.set_handler([this](const FakeRequest& r) {
      if (!r.target.ends_with("sync-pull")) return FakeReply{200, "{}"};
      return next < pages.size() ? pages[next++] : FakeReply{200, R"({"changes":[],"x":"end","r":0,"more":false})"};
    });
    cloud.use();
  }
  std::vector<Json> pull_bodies() {
    std::vector<Json> out;
    for (const auto& r : cloud.requests())
      if (r.target.ends_with("sync-pull")) out.push_back(parse_strict(r.body));
    return out;
  }
};

std::string page_text(const std::string& changes, const std::string& x, int r, bool more) {
  return R"({"changes":)" + changes + R"(,"x":")" + x + R"(","r":)" + std::to_string(r) + R"(,"more":)" +
         (more ? "true" : "false") + "}";
}

TEST(SyncPull, PagesFollowTheCursorUntilNoMoreWait) {
  PagedService s;
  SyncComputer a;
  a.main.exec("DELETE FROM sync_changes");
  set_setting(a.main, "cloud.pull_full", "1");
  set_setting(a.main, "cloud.last_heartbeat", now_rfc3339());
  std::string p1 = new_id();
  s.pages = {{200, page_text("[" + change("products", "upsert", product_row(p1, "First")) + "]", "c1", 40, true)},
             {200, page_text("[]", "c2", -3, false)}};
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto bodies = s.pull_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].dump(), R"({"x":"0","r":0,"full":true})");
  EXPECT_EQ(bodies[1].dump(), R"({"x":"c1","r":40,"full":true})");
  EXPECT_EQ(a.setting("cloud.pull_x"), "c2");
  EXPECT_EQ(a.setting("cloud.pull_r"), "-3");
  EXPECT_EQ(a.setting("cloud.pull_full"), "");
  EXPECT_FALSE(a.setting("cloud.last_pull").empty());
  EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM products WHERE id = ?1", p1), 1);
}

TEST(SyncPull, AFailedPageKeepsEarlierPagesAndTheirCursorOnly) {
  struct Case {
    const char* rule;
    FakeReply second;
    std::string error;
  };
  std::vector<Case> cases = {
      {"unreadable page", {200, R"({"changes":[],"x":"c2","r":2})"}, "missing field `more`"},
      {"the network drops", {.no_reply = true}, "No internet"},
      {"a server error", {500, R"({"error":"boom"})"}, "Cloud error 500: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    PagedService s;
    SyncComputer a;
    a.main.exec("DELETE FROM sync_changes");
    set_setting(a.main, "cloud.last_heartbeat", now_rfc3339());
    std::string p1 = new_id(), p2 = new_id();
    s.pages = {{200, page_text("[" + change("products", "upsert", product_row(p1, "First")) + "]", "c1", 1, true)},
               c.second,
               {200, page_text("[" + change("products", "upsert", product_row(p2, "Second")) + "]", "c2", 2, false)}};
    auto error = run_sync_pass(a.sync);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    EXPECT_EQ(a.setting("cloud.pull_x"), "c1");
    EXPECT_EQ(a.setting("cloud.last_pull"), "");
    EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM products WHERE id = ?1", p1), 1);
    // The next pass asks again from the first page's cursor.
    ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
    auto bodies = s.pull_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[2]["x"], "c1");
    EXPECT_EQ(a.main.one_i64("SELECT COUNT(*) FROM products WHERE id = ?1", p2), 1);
  }
}

TEST(SyncPull, ConflictsAreTriedAgainByOneFullPull) {
  PagedService s;
  SyncComputer a;
  std::string local = a.add_product("Panadol", "8964000");
  a.main.exec("DELETE FROM sync_changes");
  set_setting(a.main, "cloud.last_heartbeat", now_rfc3339());
  std::string theirs = new_id();
  std::string clash = "[" + change("products", "upsert", product_row(theirs, "Calpol", "8964000")) + "]";
  s.pages = {{200, page_text(clash, "c1", 1, false)}};
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  ASSERT_EQ(conflicts(a.main).size(), 1u);
  EXPECT_EQ(a.setting("cloud.pull_full"), "1");
  // The local product gives up the barcode; the full pull applies the row.
  a.main.run("UPDATE products SET barcode = NULL WHERE id = ?1", local);
  a.main.exec("DELETE FROM sync_changes");
  s.pages.push_back({200, page_text(clash, "c2", 2, false)});
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  auto bodies = s.pull_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["full"], true);
  EXPECT_TRUE(conflicts(a.main).empty());
  EXPECT_EQ(*a.main.opt_text("SELECT barcode FROM products WHERE id = ?1", theirs), "8964000");
  EXPECT_EQ(a.setting("cloud.pull_full"), "");
}

TEST(SyncPull, AFullPullThatStillMeetsAConflictDoesNotAskAgain) {
  PagedService s;
  SyncComputer a;
  a.add_product("Panadol", "8964000");
  a.main.exec("DELETE FROM sync_changes");
  set_setting(a.main, "cloud.last_heartbeat", now_rfc3339());
  set_setting(a.main, "cloud.pull_full", "1");
  std::string clash = "[" + change("products", "upsert", product_row(new_id(), "Calpol", "8964000")) + "]";
  s.pages = {{200, page_text(clash, "c1", 1, false)}};
  ASSERT_EQ(run_sync_pass(a.sync), std::nullopt);
  EXPECT_EQ(conflicts(a.main).size(), 1u);
  EXPECT_EQ(a.setting("cloud.pull_full"), "");
}

}  // namespace
}  // namespace tillane::sync
