#include "db/migrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_probe.h"
#include "support/fixture.h"

namespace tillane {
namespace {

using testing::object_names;
using testing::queued;

struct Counts {
  size_t tables, indexes, triggers;
  bool operator==(const Counts&) const = default;
};

Counts counts(db::Db& db) {
  return {object_names(db, "table").size(), object_names(db, "index").size(),
          object_names(db, "trigger").size()};
}

// A database file on disk, reopened the way start-up opens it.
class UpgradeTest : public ::testing::Test {
 protected:
  db::Db open() {
    auto db = db::Db::open(dir_.path() / "tillane.db");
    db.exec("PRAGMA foreign_keys=ON;");
    return db;
  }
  // A file built to `version` holding `rows`, closed, then opened again and
  // upgraded the way start-up does it.
  db::Db upgraded_from(int version, const char* rows) {
    {
      auto db = open();
      db::run_migrations_to(db, version);
      db.exec(rows);
    }
    auto db = open();
    db::run_migrations(db);
    return db;
  }
  testing::TempDir dir_;
};

TEST_F(UpgradeTest, EachVersionHoldsWhatItsScriptsBuilt) {
  struct Case {
    int version;
    Counts expected;
  };
  const Case cases[] = {
      {1, {30, 22, 4}},  {2, {30, 22, 85}}, {3, {34, 24, 85}}, {4, {34, 24, 93}},
      {5, {35, 25, 93}}, {6, {35, 25, 94}}, {7, {35, 26, 94}},
  };
  for (const auto& c : cases) {
    auto db = db::Db::open_memory();
    db::run_migrations_to(db, c.version);
    EXPECT_EQ(db::user_version(db), c.version);
    EXPECT_EQ(counts(db), c.expected) << "version " << c.version;
  }
}

TEST_F(UpgradeTest, NewFileReachesVersionSevenWithoutTheOutbox) {
  {
    auto db = open();
    EXPECT_EQ(db::user_version(db), 0);
    db::run_migrations(db);
  }
  auto db = open();
  EXPECT_EQ(db::user_version(db), 7);
  EXPECT_EQ(counts(db), (Counts{35, 26, 94}));
  EXPECT_EQ(db.opt_i64("SELECT 1 FROM sqlite_master WHERE name IN ('outbox', 'ix_outbox_pending')"),
            std::nullopt);
  EXPECT_TRUE(queued(db).empty());
}

TEST_F(UpgradeTest, VersionOneFileKeepsItsRowsAndLosesTheOutbox) {
  auto db = upgraded_from(1, R"sql(
    INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
    INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
      VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
    INSERT INTO settings VALUES ('pos.round_total', '1'), ('printer.receipt', 'EPSON');
    INSERT INTO products(id, name, created_at, updated_at) VALUES ('p1', 'Panadol', 't', 't');
    INSERT INTO outbox(id, entity, entity_id, op, created_at) VALUES ('o1', 'products', 'p1', 'upsert', 't');
  )sql");
  EXPECT_EQ(db::user_version(db), 7);
  EXPECT_EQ(counts(db), (Counts{35, 26, 94}));
  EXPECT_EQ(db.opt_text("SELECT name FROM users WHERE id = 'u1'"), "Asha");
  EXPECT_EQ(db.opt_text("SELECT name || sold_by_weight FROM products WHERE id = 'p1'"), "Panadol0");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM settings"), 2);
  // The users and shared settings that existed are queued once; nothing else.
  EXPECT_EQ(queued(db), (std::vector<std::string>{"users|u1|upsert", "settings|pos.round_total|upsert"}));
}

TEST_F(UpgradeTest, VersionThreeFileQueuesEveryUserAndSharedSettingOnce) {
  auto db = upgraded_from(3, R"sql(
    INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
    INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
      VALUES ('u1', 'Asha', 'r1', 'h', 't', 't'), ('u2', 'Bilal', 'r1', 'h', 't', 't');
    INSERT INTO settings VALUES ('business.name', 'Shifa'), ('security.lock_minutes', '5'),
                                ('device.name', 'Till 1');
    INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at)
      VALUES ('t1', 'TR-C1-0001', 'a', 'b', 't', 't');
    DELETE FROM sync_changes;
  )sql");
  EXPECT_EQ(db::user_version(db), 7);
  EXPECT_EQ(queued(db), (std::vector<std::string>{"users|u1|upsert", "users|u2|upsert",
                                                  "settings|business.name|upsert",
                                                  "settings|security.lock_minutes|upsert"}));
  EXPECT_EQ(db.opt_text("SELECT number FROM transfers"), "TR-C1-0001");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM settings"), 3);
}

TEST_F(UpgradeTest, VersionSixFileGivesOldRowsTheNewColumnsDefaults) {
  auto db = upgraded_from(6, R"sql(
    INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
    INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
      VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
    INSERT INTO products(id, name, created_at, updated_at) VALUES ('p1', 'Rice', 't', 't');
    INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at)
      VALUES ('s1', 'C1-00001', 'u1', 'd', 500, 500, 't');
    INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total)
      VALUES ('l1', 's1', 'p1', 'kg', 1, 2, 250, 500);
    INSERT INTO error_log(id, source, message, app_version, device_id, created_at)
      VALUES ('e1', 'app', 'boom', '1.0', 'd', 't');
  )sql");
  EXPECT_EQ(db::user_version(db), 7);
  auto st = db.prepare(R"sql(
    SELECT p.name, p.sold_by_weight, p.variant_of IS NULL, p.attributes IS NULL, p.track_serial,
           p.warranty_months, l.total, l.price_per, l.serials IS NULL
    FROM products p JOIN sale_lines l ON l.product_id = p.id)sql");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "Rice");
  EXPECT_EQ(st.i64(1), 0);
  EXPECT_EQ(st.i64(2), 1);
  EXPECT_EQ(st.i64(3), 1);
  EXPECT_EQ(st.i64(4), 0);
  EXPECT_EQ(st.i64(5), 0);
  EXPECT_EQ(st.i64(6), 500);
  EXPECT_EQ(st.i64(7), 1);
  EXPECT_EQ(st.i64(8), 1);
  EXPECT_EQ(db.opt_text("SELECT message FROM error_log"), "boom");
}

TEST_F(UpgradeTest, CurrentAndNewerFilesAreLeftAlone) {
  {
    auto db = open();
    db::run_migrations(db);
    // A second pass would fail on the first CREATE TABLE if it ran anything.
    EXPECT_NO_THROW(db::run_migrations(db));
    EXPECT_EQ(db::user_version(db), 7);
  }
  auto newer = db::Db::open_memory();
  newer.exec("PRAGMA user_version = 9;");
  EXPECT_NO_THROW(db::run_migrations(newer));
  EXPECT_EQ(db::user_version(newer), 9);
  EXPECT_TRUE(object_names(newer, "table").empty());
}

TEST_F(UpgradeTest, ScriptFailingPartWayLeavesNothingOfItself) {
  struct Case {
    const char* what;
    int built_to;
    const char* collider;       // made before the upgrade, so a later CREATE collides
    const char* message_part;
    const char* applied_first;  // created by the failing script before the collision
    const char* undo;
  };
  const Case cases[] = {
      {"script 3 collides on its last table", 2, "CREATE TABLE sync_conflicts (x INTEGER)",
       "table sync_conflicts already exists", "SELECT 1 FROM sqlite_master WHERE name = 'transfers'", "DROP TABLE sync_conflicts"},
      {"script 7 collides on its index", 6, "CREATE INDEX ix_products_variant ON products(name)",
       "index ix_products_variant already exists",
       "SELECT 1 FROM pragma_table_info('products') WHERE name = 'sold_by_weight'",
       "DROP INDEX ix_products_variant"},
  };
  for (const auto& c : cases) {
    auto db = db::Db::open_memory();
    db.exec("PRAGMA foreign_keys=ON;");
    db::run_migrations_to(db, c.built_to);
    db.exec(c.collider);
    try {
      db::run_migrations(db);
      ADD_FAILURE() << c.what << ": upgrade succeeded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Db) << c.what;
      EXPECT_EQ(e.message().rfind("Database error: ", 0), 0u) << e.message();
      EXPECT_NE(e.message().find(c.message_part), std::string::npos) << e.message();
    }
    EXPECT_EQ(db::user_version(db), c.built_to) << c.what;
    EXPECT_FALSE(db.in_transaction()) << c.what;
    EXPECT_EQ(db.opt_i64(c.applied_first), std::nullopt) << c.what;
    // The connection still serves, and the upgrade resumes once the clash is gone.
    db.exec(c.undo);
    db::run_migrations(db);
    EXPECT_EQ(db::user_version(db), 7);
    EXPECT_EQ(counts(db), (Counts{35, 26, 94})) << c.what;
  }
}

}  // namespace
}  // namespace tillane
