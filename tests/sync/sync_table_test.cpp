// The built-in list of synchronised tables: read as written, and in step with
// the schema's tables and change-queue triggers.
#include "sync/sync_table.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tillane::sync {
namespace {

TEST(SyncTables, BuiltInListMatchesTheLocalTablesColumnForColumn) {
  auto db = testing::fresh_db();
  const auto& tables = sync_tables();
  ASSERT_EQ(tables.size(), 31u);
  EXPECT_EQ(tables.begin()->first, "audit_log");
  EXPECT_EQ(tables.rbegin()->first, "users");
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    std::vector<std::string> local, pk_cols(table.pk.size());
    auto st = db.prepare("SELECT name, pk FROM pragma_table_info(?1) ORDER BY cid");
    st.bind(1, name);
    while (st.step()) {
      if (name == "batches" && st.text(0) == "qty_on_hand") continue;
      local.push_back(st.text(0));
      if (st.i64(1) > 0 && static_cast<size_t>(st.i64(1)) <= pk_cols.size()) pk_cols[st.i64(1) - 1] = st.text(0);
    }
    EXPECT_EQ(local, table.columns);
    EXPECT_EQ(pk_cols, table.pk);
    EXPECT_EQ(table.append, name == "stock_movements" || name == "audit_log" || name == "error_log");
    EXPECT_EQ(table.where.has_value(), name == "settings");
  }
}

TEST(SyncTables, EveryTableWithChangeTriggersIsListedAndEveryListedOneHasThem) {
  auto db = testing::fresh_db();
  std::set<std::string> queued;
  auto st = db.prepare(
      "SELECT DISTINCT tbl_name FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%INSERT INTO sync_changes%'");
  while (st.step()) queued.insert(st.text(0));
  std::set<std::string> listed;
  for (const auto& [name, table] : sync_tables()) listed.insert(name);
  EXPECT_EQ(queued, listed);
  EXPECT_EQ(find_sync_table("sync_changes"), nullptr);
  EXPECT_EQ(find_sync_table("sync_mute"), nullptr);
  EXPECT_EQ(find_sync_table("Products"), nullptr);
  ASSERT_NE(find_sync_table("sale_line_batches"), nullptr);
  EXPECT_EQ(find_sync_table("sale_line_batches")->pk, (std::vector<std::string>{"sale_line_id", "batch_id"}));
}

TEST(SyncTables, SharedSettingsAreTheTenKeysTheTriggersSend) {
  std::set<std::string> want = {"business.license_no", "business.name", "business.ntn", "business.vertical",
                                "pos.cashier_discount_limit", "pos.round_total", "receipt.footer",
                                "receipt.show_batch", "security.lock_minutes", "security.pin_length"};
  EXPECT_EQ(shared_setting_keys(), want);
  for (const char* k : {"branch.name", "invoice.prefix", "device.name", "backup.dir", "cloud.device_token"})
    EXPECT_FALSE(is_shared_setting(k)) << k;
  // The triggers agree: a shared key is queued, another is not.
  auto db = testing::fresh_db();
  db.exec("DELETE FROM sync_changes");
  for (const auto& k : want) db.run("INSERT INTO settings(key, value) VALUES (?1, 'x')", k);
  db.run("INSERT INTO settings(key, value) VALUES ('branch.name', 'x')");
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'settings'"), 10);
}

TEST(SyncTables, DocumentsAreReadStrictly) {
  auto tables = load_sync_tables(R"({
    "a": {"pk": ["id"], "columns": ["id", "n"], "comment": "ignored", "where": null},
    "b": {"pk": ["x"], "columns": ["x"], "scope": "branch", "append": true},
    "a": {"pk": ["id"], "columns": ["id"], "scope": "device"}
  })");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables.at("a").columns, std::vector<std::string>{"id"});  // the later entry replaces
  EXPECT_EQ(tables.at("a").scope, "device");
  EXPECT_FALSE(tables.at("a").where.has_value());
  EXPECT_TRUE(tables.at("b").append);
  for (const char* bad : {R"({"a": {"pk": ["id"]}})", R"({"a": {"columns": ["id"]}})",
                          R"({"a": {"pk": ["id"], "pk": ["x"], "columns": []}})", R"({"a": {"pk": "id", "columns": []}})",
                          R"({"a": {"pk": [], "columns": [], "append": "yes"}})", R"({} x)", R"([])"}) {
    EXPECT_THROW(load_sync_tables(bad), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace tillane::sync
