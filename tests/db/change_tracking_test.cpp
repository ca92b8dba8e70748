#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "schema_probe.h"
#include "support/fixture.h"

namespace tillane {
namespace {

using testing::queued;
using Queue = std::vector<std::string>;

// A shop with a sale of one line taken from one batch; the queue starts empty.
constexpr const char* kShop = R"sql(
  INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
  INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
    VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
  INSERT INTO products(id, name, created_at, updated_at) VALUES ('p1', 'Panadol', 't', 't');
  INSERT INTO batches(id, product_id, batch_no, created_at, updated_at)
    VALUES ('b1', 'p1', 'A1', 't', 't'), ('b2', 'p1', 'A2', 't', 't');
  INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at)
    VALUES ('s1', 'C1-00001', 'u1', 'd', 0, 0, 't');
  INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total)
    VALUES ('l1', 's1', 'p1', 'Tab', 1, 1, 1, 1);
  INSERT INTO settings VALUES ('security.lock_minutes', '5');
  DELETE FROM sync_changes;
)sql";

class ChangeTracking : public ::testing::Test {
 protected:
  void SetUp() override { db_.exec(kShop); }
  db::Db db_ = testing::fresh_db();
};

TEST_F(ChangeTracking, QueuesExactlyTheChangedRows) {
  struct Case {
    const char* what;
    const char* sql;
    Queue expected;
  };
  const Case cases[] = {
      {"insert queues an upsert of the new id",
       "INSERT INTO products(id, name, created_at, updated_at) VALUES ('p2', 'Brufen', 't', 't')",
       {"products|p2|upsert"}},
      {"update queues an upsert even when nothing changes", "UPDATE products SET name = name",
       {"products|p1|upsert"}},
      {"delete queues a delete of the old id", "DELETE FROM sale_lines WHERE id = 'l1'",
       {"sale_lines|l1|delete"}},
      {"one entry per changed row", "UPDATE batches SET cost_per_base = 2",
       {"batches|b1|upsert", "batches|b2|upsert"}},
      {"pharmacy rows are keyed by product",
       "INSERT INTO pharma_products(product_id, generic) VALUES ('p1', 'Paracetamol')",
       {"pharma_products|p1|upsert"}},
      {"line batches are keyed by line and batch",
       "INSERT INTO sale_line_batches VALUES ('l1', 'b1', 1); DELETE FROM sale_line_batches",
       {"sale_line_batches|l1|b1|upsert", "sale_line_batches|l1|b1|delete"}},
      {"a stock movement queues the movement and its batch",
       "INSERT INTO stock_movements(id, product_id, batch_id, qty, kind, device_id, created_at) "
       "VALUES ('m1', 'p1', 'b1', 5, 'opening', 'd', 't'); "
       "UPDATE batches SET qty_on_hand = qty_on_hand + 5 WHERE id = 'b1'",
       {"stock_movements|m1|upsert", "batches|b1|upsert"}},
      {"transfers and their lines",
       "INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at) "
       "VALUES ('t1', 'TR-C1-0001', 'a', 'b', 't', 't'); "
       "INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base) "
       "VALUES ('tl1', 't1', 'p1', 'b1', 3); DELETE FROM transfer_lines",
       {"transfers|t1|upsert", "transfer_lines|tl1|upsert", "transfer_lines|tl1|delete"}},
      {"audit entries are queued on insert",
       "INSERT INTO audit_log(id, action, summary, device_id, created_at) "
       "VALUES ('a1', 'sale', 'Sold.', 'd', 't')",
       {"audit_log|a1|upsert"}},
      {"error log rows are queued on insert only",
       "INSERT INTO error_log(id, source, message, app_version, device_id, created_at) "
       "VALUES ('e1', 'app', 'boom', '1.0', 'd', 't'); "
       "UPDATE error_log SET message = 'x'; DELETE FROM error_log",
       {"error_log|e1|upsert"}},
      {"a shared setting is queued on insert and update",
       "INSERT INTO settings VALUES ('pos.round_total', '1'); "
       "UPDATE settings SET value = '0' WHERE key = 'pos.round_total'",
       {"settings|pos.round_total|upsert", "settings|pos.round_total|upsert"}},
      {"an upsert that finds its row runs the update trigger",
       "INSERT INTO settings VALUES ('security.lock_minutes', '9') "
       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
       {"settings|security.lock_minutes|upsert"}},
      {"an insert that does nothing on conflict queues nothing",
       "INSERT INTO settings VALUES ('security.lock_minutes', '9') ON CONFLICT DO NOTHING", {}},
      {"a setting of this computer only is never queued",
       "INSERT INTO settings VALUES ('printer.receipt', 'EPSON'), ('device.name', 'Till'); "
       "UPDATE settings SET value = 'X' WHERE key = 'printer.receipt'",
       {}},
      {"deleting a setting is never queued",
       "DELETE FROM settings WHERE key = 'security.lock_minutes'", {}},
      {"held carts stay on this computer",
       "INSERT INTO held_sales(id, label, payload, created_at) VALUES ('h1', 'Table 2', '{}', 't'); "
       "DELETE FROM held_sales",
       {}},
      {"conflicts stay on this computer",
       "INSERT INTO sync_conflicts(tbl, row_key, error, created_at) VALUES ('products', 'p9', 'e', 't')",
       {}},
  };
  for (const auto& c : cases) {
    db_.exec("SAVEPOINT c");
    db_.exec(c.sql);
    EXPECT_EQ(queued(db_), c.expected) << c.what;
    db_.exec("ROLLBACK TO c; RELEASE c");
  }
}

TEST_F(ChangeTracking, EveryTenSharedSettingIsQueued) {
  const char* shared[] = {"business.name",       "business.vertical",   "business.license_no",
                          "business.ntn",        "receipt.footer",      "receipt.show_batch",
                          "pos.round_total",     "pos.cashier_discount_limit",
                          "security.pin_length", "security.lock_minutes"};
  Queue expected;
  for (auto key : shared) {
    db_.run("INSERT INTO settings VALUES (?1, 'v') ON CONFLICT(key) DO UPDATE SET value = 'v'", key);
    expected.push_back(std::string("settings|") + key + "|upsert");
  }
  EXPECT_EQ(queued(db_), expected);
}

TEST_F(ChangeTracking, MutedWhileSyncMuteHoldsARow) {
  const char* writes[] = {
      "INSERT INTO products(id, name, created_at, updated_at) VALUES ('p2', 'Brufen', 't', 't')",
      "UPDATE batches SET qty_on_hand = 7",
      "INSERT INTO sale_line_batches VALUES ('l1', 'b1', 1)",
      "DELETE FROM sale_line_batches",
      "INSERT INTO settings VALUES ('pos.round_total', '1')",
      "UPDATE settings SET value = '6' WHERE key = 'security.lock_minutes'",
      "INSERT INTO error_log(id, source, message, app_version, device_id, created_at) "
      "VALUES ('e1', 'sync', 'x', '1', 'd', 't')",
      "INSERT INTO audit_log(id, action, summary, device_id, created_at) "
      "VALUES ('a1', 'sale', 'Sold.', 'd', 't')",
      "INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at) "
      "VALUES ('t1', 'TR-C1-0001', 'a', 'b', 't', 't')",
  };
  for (int rows : {1, 2}) {
    db_.exec("SAVEPOINT m");
    for (int i = 0; i < rows; ++i) db_.exec("INSERT INTO sync_mute VALUES (1)");
    for (auto sql : writes) db_.exec(sql);
    EXPECT_TRUE(queued(db_).empty()) << rows << " mute rows";
    db_.exec("ROLLBACK TO m; RELEASE m");
  }
  db_.exec("INSERT INTO sync_mute VALUES (1); DELETE FROM sync_mute;");
  db_.exec(writes[0]);
  EXPECT_EQ(queued(db_), (Queue{"products|p2|upsert"}));
}

TEST_F(ChangeTracking, RolledBackChangesLeaveNoEntryAndSeqIsNeverReused) {
  db_.exec("BEGIN; UPDATE products SET name = 'X'; ROLLBACK;");
  EXPECT_TRUE(queued(db_).empty());
  db_.exec("UPDATE products SET name = 'A'; UPDATE products SET name = 'B';");
  int64_t last = db_.one_i64("SELECT max(seq) FROM sync_changes");
  db_.exec("DELETE FROM sync_changes");
  db_.exec("UPDATE products SET name = 'C'");
  EXPECT_GT(db_.one_i64("SELECT seq FROM sync_changes"), last);
}

}  // namespace
}  // namespace tillane

namespace tillane {
namespace {

// The synchronised tables with their key columns and the changes each one
// queues: every table queues its inserts; "updates" and "deletes" say whether
// it queues those too; the two ledgers refuse updates and deletes outright.
struct Synced {
  const char* table;
  std::vector<const char*> key;
  bool updates = true;
  bool deletes = true;
  const char* refusal = nullptr;  // the ledgers' message for an update or delete
};
const Synced kSynced[] = {
    {"branches", {"id"}},
    {"roles", {"id"}},
    {"users", {"id"}},
    {"suppliers", {"id"}},
    {"products", {"id"}},
    {"product_units", {"id"}},
    {"pharma_products", {"product_id"}},
    {"batches", {"id"}},
    {"customers", {"id"}},
    {"customer_ledger", {"id"}},
    {"doctors", {"id"}},
    {"prescriptions", {"id"}},
    {"prescription_lines", {"id"}},
    {"supplier_ledger", {"id"}},
    {"transfers", {"id"}},
    {"transfer_lines", {"id"}},
    {"stock_movements", {"id"}, false, false, "stock movements are append-only"},
    {"shifts", {"id"}},
    {"sales", {"id"}},
    {"sale_lines", {"id"}},
    {"sale_line_batches", {"sale_line_id", "batch_id"}},
    {"sale_payments", {"id"}},
    {"sale_returns", {"id"}},
    {"sale_return_lines", {"id"}},
    {"purchases", {"id"}},
    {"purchase_lines", {"id"}},
    {"expenses", {"id"}},
    {"cash_movements", {"id"}},
    {"audit_log", {"id"}, false, false, "audit log is append-only"},
    {"settings", {"key"}, true, false},
    {"error_log", {"id"}, false, false},
};

using Value = std::variant<int64_t, double, std::string>;

// One row with the given key and a value in every column that must have one.
void insert_row(db::Db& db, const Synced& t, const std::vector<std::string>& key) {
  std::string cols, marks;
  std::vector<Value> values;
  auto info = db.prepare(std::string("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('") +
                         t.table + "')");
  while (info.step()) {
    std::string name = info.text(0), type = info.text(1);
    auto k = std::find(t.key.begin(), t.key.end(), name);
    Value v;
    if (k != t.key.end())
      v = key[static_cast<size_t>(k - t.key.begin())];
    else if (info.i64(2) == 1 && info.is_null(3))
      v = type == "INTEGER" ? Value(int64_t{1}) : type == "REAL" ? Value(1.5) : Value(std::string("v"));
    else
      continue;
    cols += (cols.empty() ? "" : ", ") + name;
    marks += (marks.empty() ? "?" : ", ?") + std::to_string(values.size() + 1);
    values.push_back(v);
  }
  ASSERT_FALSE(values.empty()) << t.table << " has no columns";
  auto st = db.prepare(std::string("INSERT INTO ") + t.table + "(" + cols + ") VALUES (" + marks + ")");
  for (size_t i = 0; i < values.size(); ++i)
    std::visit([&](const auto& v) { st.bind(static_cast<int>(i + 1), v); }, values[i]);
  st.run();
}

std::string key_condition(const Synced& t) {
  std::string where;
  for (size_t i = 0; i < t.key.size(); ++i)
    where += (i ? " AND " : "") + std::string(t.key[i]) + " = ?" + std::to_string(i + 1);
  return where;
}

// Runs a keyed statement; the refusal's text, or "" when it ran.
std::string run_keyed(db::Db& db, const std::string& sql, const std::vector<std::string>& key) {
  try {
    auto st = db.prepare(sql);
    for (size_t i = 0; i < key.size(); ++i) st.bind(static_cast<int>(i + 1), key[i]);
    st.run();
    return "";
  } catch (const AppError& e) {
    return e.payload();
  }
}
}  // namespace

TEST(ChangeTrackingTables, EverySynchronisedTableQueuesItsChangesUnlessMuted) {
  auto db = testing::fresh_db();
  db.exec("PRAGMA foreign_keys=OFF");  // bare rows, as the sync worker's connection writes them
  ASSERT_EQ(std::size(kSynced), 31u);
  // The schema tracks exactly these tables, and no other.
  std::set<std::string> tracked, listed;
  auto tr = db.prepare("SELECT DISTINCT tbl_name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'sync\\_%' ESCAPE '\\'");
  while (tr.step()) tracked.insert(tr.text(0));
  for (const auto& t : kSynced) listed.insert(t.table);
  EXPECT_EQ(tracked, listed);

  for (const auto& t : kSynced) {
    std::vector<std::string> key;
    for (const char* col : t.key)
      key.push_back(std::string(t.table) == "settings" ? "security.lock_minutes" : std::string("k-") + col);
    std::string row_key;
    for (const auto& k : key) row_key += (row_key.empty() ? "" : "|") + k;
    std::string upsert = std::string(t.table) + "|" + row_key + "|upsert";
    std::string deleted = std::string(t.table) + "|" + row_key + "|delete";
    std::string where = key_condition(t);
    for (bool muted : {false, true}) {
      SCOPED_TRACE(std::string(t.table) + (muted ? ", muted" : ""));
      db.exec("SAVEPOINT t");
      run_keyed(db, std::string("DELETE FROM ") + t.table + " WHERE " + where, key);  // a row set-up left
      if (muted) db.exec("INSERT INTO sync_mute VALUES (1)");
      db.exec("DELETE FROM sync_changes");

      insert_row(db, t, key);
      EXPECT_EQ(testing::queued(db), muted ? Queue{} : Queue{upsert}) << "insert";
      db.exec("DELETE FROM sync_changes");

      std::string refused = run_keyed(
          db, std::string("UPDATE ") + t.table + " SET " + t.key[0] + " = " + t.key[0] + " WHERE " + where, key);
      EXPECT_EQ(refused, t.refusal ? t.refusal : "") << "update";
      EXPECT_EQ(testing::queued(db), t.updates && !muted ? Queue{upsert} : Queue{}) << "update";
      db.exec("DELETE FROM sync_changes");

      refused = run_keyed(db, std::string("DELETE FROM ") + t.table + " WHERE " + where, key);
      EXPECT_EQ(refused, t.refusal ? t.refusal : "") << "delete";
      EXPECT_EQ(testing::queued(db), t.deletes && !muted ? Queue{deleted} : Queue{}) << "delete";
      db.exec("ROLLBACK TO t; RELEASE t");
    }
  }
}

}  // namespace tillane
