#include "db/audit.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tillane {

namespace {
struct AuditRow {
  std::optional<std::string> user_id, user_name, entity, entity_id, details;
  std::string action, summary, device_id, created_at, id;
};
std::vector<AuditRow> audit_rows(db::Db& db) {
  auto st = db.prepare(
      "SELECT id, user_id, user_name, action, entity, entity_id, summary, details, device_id, created_at "
      "FROM audit_log ORDER BY rowid");
  std::vector<AuditRow> out;
  while (st.step())
    out.push_back({st.opt_text(1), st.opt_text(2), st.opt_text(4), st.opt_text(5), st.opt_text(7), st.text(3),
                   st.text(6), st.text(8), st.text(9), st.text(0)});
  return out;
}
const std::optional<AuditUser> kSystem;
AuditUser cashier() { return AuditUser{"user-7", "Bilal"}; }
}  // namespace

TEST(WriteAudit, WithoutSessionIsSystemWithoutDetailsIsNull) {
  auto db = testing::fresh_db();
  write_audit(db, kSystem, "dev-1", "backup", "", "", "Automatic backup");
  auto rows = audit_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].user_id, std::nullopt);
  EXPECT_EQ(rows[0].user_name, "System");
  EXPECT_EQ(rows[0].action, "backup");
  EXPECT_EQ(rows[0].entity, "");
  EXPECT_EQ(rows[0].entity_id, "");
  EXPECT_EQ(rows[0].summary, "Automatic backup");
  EXPECT_EQ(rows[0].details, std::nullopt);
  EXPECT_EQ(rows[0].device_id, "dev-1");
  EXPECT_EQ(rows[0].created_at.size(), 24u);
  EXPECT_EQ(rows[0].id.size(), 36u);
}

TEST(WriteAudit, WithSessionAndDetailsStoresUserAndCompactJson) {
  auto db = testing::fresh_db();
  Json details = Json::object();
  details["old"] = 12500;
  details["new"] = 13000;
  details["note"] = "a b";
  write_audit(db, cashier(), "dev-1", "price_change", "product", "p-1", "Price Rs 125 to Rs 130", details);
  auto rows = audit_rows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].user_id, "user-7");
  EXPECT_EQ(rows[0].user_name, "Bilal");
  EXPECT_EQ(rows[0].entity, "product");
  EXPECT_EQ(rows[0].entity_id, "p-1");
  EXPECT_EQ(rows[0].details, R"({"old":12500,"new":13000,"note":"a b"})");
}

TEST(WriteAudit, EmptyActionAndSummaryAreWrittenAsGiven) {
  auto db = testing::fresh_db();
  write_audit(db, kSystem, "dev-1", "", "", "", "");
  ASSERT_EQ(audit_rows(db).size(), 1u);
  EXPECT_EQ(audit_rows(db)[0].summary, "");
}

TEST(WriteAudit, RolledBackChangeLeavesNoAuditRow) {
  auto db = testing::fresh_db();
  try {
    db::Tx tx(db);
    write_audit(db, cashier(), "dev-1", "sale", "sale", "s-1", "Sale Rs 50");
    throw AppError::invalid("STOCK:Only 3 left.");  // the change fails after its entry
  } catch (const AppError&) {
  }
  EXPECT_TRUE(audit_rows(db).empty());
  EXPECT_FALSE(db.in_transaction());
}

TEST(WriteAudit, FailedInsertIsADbError) {
  auto db = db::Db::open_memory();
  try {
    write_audit(db, kSystem, "dev-1", "backup", "", "", "x");
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "Database error: no such table: audit_log");
  }
}

}  // namespace tillane
