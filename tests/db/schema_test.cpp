#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/audit.h"
#include "db/extra_indexes.h"
#include "db/migrations.h"
#include "schema_probe.h"
#include "support/fixture.h"

namespace tillane {
namespace {

using testing::column_lines;
using testing::object_names;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// What the numbered scripts make; the extra indexes come on top.
TEST(Schema, FreshFileHoldsEveryTableIndexAndTrigger) {
  auto db = db::Db::open_memory();
  db::run_migrations(db);
  EXPECT_EQ(db::user_version(db), 7);

  const std::vector<std::string> synced = {
      "branches", "roles", "users", "suppliers", "products", "product_units", "pharma_products",
      "batches", "customers", "customer_ledger", "doctors", "prescriptions", "prescription_lines",
      "supplier_ledger", "transfers", "transfer_lines", "stock_movements", "shifts", "sales",
      "sale_lines", "sale_line_batches", "sale_payments", "sale_returns", "sale_return_lines",
      "purchases", "purchase_lines", "expenses", "cash_movements", "audit_log", "settings",
      "error_log"};
  std::vector<std::string> tables = synced;
  for (auto t : {"held_sales", "sync_changes", "sync_mute", "sync_conflicts"}) tables.push_back(t);
  EXPECT_EQ(object_names(db, "table"), sorted(tables));
  EXPECT_EQ(object_names(db, "table").size(), 35u);

  EXPECT_EQ(object_names(db, "index"),
            sorted({"ux_products_barcode", "ix_products_name", "ix_products_variant",
                    "ix_units_barcode", "ix_pharma_generic", "ix_batches_product",
                    "ix_mov_product", "ix_mov_ref", "ix_customers_phone", "ix_customers_name",
                    "ix_cledger_customer", "ix_sales_created", "ix_sales_customer",
                    "ix_sale_lines_sale", "ix_sale_lines_product", "ix_payments_sale",
                    "ix_returns_sale", "ix_purchases_supplier", "ix_sledger_supplier",
                    "ix_expenses_date", "ix_cash_shift", "ix_audit_created", "ix_error_log_created",
                    "ix_sync_changes_tbl", "ix_transfers_status", "ix_transfer_lines"}));
  EXPECT_EQ(object_names(db, "index").size(), 26u);

  std::vector<std::string> triggers = {"audit_log_no_update", "audit_log_no_delete",
                                       "movements_no_update", "movements_no_delete",
                                       "sync_settings_ins", "sync_settings_upd",
                                       "sync_error_log_ins"};
  for (const auto& t : synced) {
    if (t == "settings" || t == "error_log") continue;
    for (auto s : {"_ins", "_upd", "_del"}) triggers.push_back("sync_" + t + s);
  }
  EXPECT_EQ(object_names(db, "trigger"), sorted(triggers));
  EXPECT_EQ(object_names(db, "trigger").size(), 94u);
}

// The extra indexes come on top of version 7 without changing it, are made
// once and measured; a file of a newer version is left alone.
TEST(Schema, ExtraIndexesLeaveTheVersionAndAreMeasured) {
  const std::vector<std::string> extra = {"ix_mov_kind_created", "ix_mov_product_qty", "ix_sales_prescription",
                                          "ix_purchase_lines_purchase", "ix_purchases_list",
                                          "ix_sales_customer_created", "ix_rx_customer", "ix_rx_lines_rx", "ix_rx_lines_product",
                                          "ix_rx_written", "ix_sale_lines_serials", "ix_pharma_controlled", "ix_units_base"};
  auto db = db::Db::open_memory();
  db::run_migrations(db);
  auto before = object_names(db, "index");
  db::ensure_extra_indexes(db);
  db::ensure_extra_indexes(db);
  EXPECT_EQ(db::user_version(db), 7);
  auto after = object_names(db, "index");
  std::vector<std::string> wanted = before;
  wanted.insert(wanted.end(), extra.begin(), extra.end());
  EXPECT_EQ(after, sorted(wanted));
  for (const auto& name : extra) EXPECT_NE(db::extra_indexes_script().find(name), std::string_view::npos) << name;

  // With rows, a file that lacks the indexes gets them with the planner's figures.
  auto full = db::Db::open_memory();
  db::run_migrations(full);
  full.exec("INSERT INTO sync_mute VALUES (1);");
  full.exec(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at)
SELECT 'm' || i, 'p' || (i % 5), 'b' || (i % 5), -1, 'sale', 'd', '2025-03-0' || (1 + i % 9) || 'T10:00:00Z' FROM n)sql");
  db::ensure_extra_indexes(full);
  EXPECT_EQ(full.opt_i64("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx IN ('ix_mov_kind_created', 'ix_mov_product_qty')"),
            2);

  auto newer = db::Db::open_memory();
  db::run_migrations(newer);
  newer.exec("PRAGMA user_version = 8;");
  db::ensure_extra_indexes(newer);
  EXPECT_EQ(object_names(newer, "index"), before);
}

TEST(Schema, KeyTablesHaveTheirColumnsInOrder) {
  struct Case {
    const char* table;
    std::vector<std::string> columns;
  };
  const Case cases[] = {
      {"settings", {"key TEXT PK", "value TEXT NOT NULL"}},
      {"roles",
       {"id TEXT PK", "name TEXT NOT NULL", "is_system INTEGER NOT NULL DEFAULT 0",
        "permissions TEXT NOT NULL DEFAULT '{}'", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL"}},
      {"users",
       {"id TEXT PK", "name TEXT NOT NULL", "role_id TEXT NOT NULL", "pin_hash TEXT NOT NULL",
        "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL"}},
      {"products",
       {"id TEXT PK", "name TEXT NOT NULL", "manufacturer TEXT", "category TEXT", "barcode TEXT",
        "sku TEXT", "base_unit TEXT NOT NULL DEFAULT 'Unit'", "default_unit TEXT",
        "min_stock INTEGER NOT NULL DEFAULT 0", "reorder_level INTEGER NOT NULL DEFAULT 0",
        "supplier_id TEXT", "rack TEXT", "max_discount_pct REAL NOT NULL DEFAULT 100",
        "tax_pct REAL NOT NULL DEFAULT 0", "track_expiry INTEGER NOT NULL DEFAULT 1",
        "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL", "sold_by_weight INTEGER NOT NULL DEFAULT 0",
        "variant_of TEXT", "attributes TEXT", "track_serial INTEGER NOT NULL DEFAULT 0",
        "warranty_months INTEGER NOT NULL DEFAULT 0"}},
      {"pharma_products",
       {"product_id TEXT PK", "generic TEXT", "strength TEXT", "dosage_form TEXT",
        "rx_required INTEGER NOT NULL DEFAULT 0", "controlled_schedule TEXT",
        "allergy_class TEXT", "cold_chain INTEGER NOT NULL DEFAULT 0"}},
      {"batches",
       {"id TEXT PK", "product_id TEXT NOT NULL", "batch_no TEXT NOT NULL", "mfg_date TEXT",
        "exp_date TEXT", "cost_per_base REAL NOT NULL DEFAULT 0",
        "qty_on_hand INTEGER NOT NULL DEFAULT 0", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL"}},
      {"stock_movements",
       {"id TEXT PK", "product_id TEXT NOT NULL", "batch_id TEXT NOT NULL",
        "qty INTEGER NOT NULL", "kind TEXT NOT NULL", "ref_type TEXT", "ref_id TEXT",
        "cost_per_base REAL NOT NULL DEFAULT 0", "note TEXT", "user_id TEXT",
        "device_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
      {"sales",
       {"id TEXT PK", "invoice_no TEXT NOT NULL", "customer_id TEXT", "user_id TEXT NOT NULL",
        "shift_id TEXT", "device_id TEXT NOT NULL",
        "status TEXT NOT NULL DEFAULT 'completed'", "subtotal INTEGER NOT NULL",
        "line_discount INTEGER NOT NULL DEFAULT 0", "bill_discount INTEGER NOT NULL DEFAULT 0",
        "rounding INTEGER NOT NULL DEFAULT 0", "total INTEGER NOT NULL",
        "cost_total REAL NOT NULL DEFAULT 0", "prescription_id TEXT", "rx_note TEXT",
        "approved_by TEXT", "created_at TEXT NOT NULL"}},
      {"sale_lines",
       {"id TEXT PK", "sale_id TEXT NOT NULL", "product_id TEXT NOT NULL",
        "unit_name TEXT NOT NULL", "unit_factor INTEGER NOT NULL", "qty INTEGER NOT NULL",
        "unit_price INTEGER NOT NULL", "discount INTEGER NOT NULL DEFAULT 0",
        "total INTEGER NOT NULL", "cost REAL NOT NULL DEFAULT 0", "override_note TEXT",
        "sort INTEGER NOT NULL DEFAULT 0", "price_per INTEGER NOT NULL DEFAULT 1",
        "serials TEXT"}},
      {"sale_line_batches",
       {"sale_line_id TEXT NOT NULL PK", "batch_id TEXT NOT NULL PK", "qty_base INTEGER NOT NULL"}},
      {"customers",
       {"id TEXT PK", "name TEXT NOT NULL", "phone TEXT", "allergies TEXT",
        "tags TEXT NOT NULL DEFAULT '[]'", "credit_allowed INTEGER NOT NULL DEFAULT 0",
        "price_tier TEXT NOT NULL DEFAULT 'retail'", "notes TEXT",
        "active INTEGER NOT NULL DEFAULT 1", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL"}},
      {"prescriptions",
       {"id TEXT PK", "number TEXT NOT NULL", "customer_id TEXT NOT NULL", "doctor_id TEXT",
        "date_written TEXT NOT NULL", "refills_allowed INTEGER NOT NULL DEFAULT 0",
        "refills_used INTEGER NOT NULL DEFAULT 0", "status TEXT NOT NULL DEFAULT 'active'",
        "image_path TEXT", "notes TEXT", "created_by TEXT", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL"}},
      {"purchases",
       {"id TEXT PK", "number TEXT NOT NULL", "supplier_id TEXT NOT NULL",
        "supplier_invoice_no TEXT", "status TEXT NOT NULL", "order_date TEXT",
        "expected_date TEXT", "invoice_date TEXT", "received_at TEXT",
        "subtotal INTEGER NOT NULL DEFAULT 0", "discount INTEGER NOT NULL DEFAULT 0",
        "total INTEGER NOT NULL DEFAULT 0", "notes TEXT", "created_by TEXT",
        "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
      {"transfers",
       {"id TEXT PK", "number TEXT NOT NULL", "from_branch_id TEXT NOT NULL",
        "to_branch_id TEXT NOT NULL", "status TEXT NOT NULL DEFAULT 'in_transit'", "note TEXT",
        "value REAL NOT NULL DEFAULT 0", "created_by TEXT", "created_at TEXT NOT NULL",
        "received_by TEXT", "received_at TEXT", "updated_at TEXT NOT NULL"}},
      {"audit_log",
       {"id TEXT PK", "user_id TEXT", "user_name TEXT", "action TEXT NOT NULL", "entity TEXT",
        "entity_id TEXT", "summary TEXT NOT NULL", "details TEXT", "device_id TEXT NOT NULL",
        "created_at TEXT NOT NULL"}},
      {"error_log",
       {"id TEXT PK", "source TEXT NOT NULL", "message TEXT NOT NULL", "detail TEXT",
        "app_version TEXT NOT NULL", "device_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
      {"sync_changes",
       {"seq INTEGER PK", "tbl TEXT NOT NULL", "row_key TEXT NOT NULL", "op TEXT NOT NULL"}},
      {"sync_mute", {"x INTEGER"}},
      {"sync_conflicts",
       {"id INTEGER PK", "tbl TEXT NOT NULL", "row_key TEXT NOT NULL", "error TEXT NOT NULL",
        "created_at TEXT NOT NULL"}},
  };
  auto db = testing::fresh_db();
  for (const auto& c : cases) EXPECT_EQ(column_lines(db, c.table), c.columns) << c.table;
}

TEST(Schema, DeclaredReferencesPointWhereTheyShould) {
  struct Case {
    const char* table;
    const char* column;
    const char* parent;
    const char* on_delete;
  };
  const Case cases[] = {
      {"users", "role_id", "roles", "NO ACTION"},
      {"products", "supplier_id", "suppliers", "NO ACTION"},
      {"product_units", "product_id", "products", "CASCADE"},
      {"pharma_products", "product_id", "products", "CASCADE"},
      {"batches", "product_id", "products", "NO ACTION"},
      {"stock_movements", "batch_id", "batches", "NO ACTION"},
      {"prescriptions", "customer_id", "customers", "NO ACTION"},
      {"prescriptions", "doctor_id", "doctors", "NO ACTION"},
      {"prescription_lines", "prescription_id", "prescriptions", "CASCADE"},
      {"sales", "prescription_id", "prescriptions", "NO ACTION"},
      {"sale_line_batches", "sale_line_id", "sale_lines", "NO ACTION"},
      {"sale_return_lines", "sale_line_id", "sale_lines", "NO ACTION"},
      {"purchase_lines", "purchase_id", "purchases", "CASCADE"},
      {"transfer_lines", "transfer_id", "transfers", "NO ACTION"},
  };
  auto db = testing::fresh_db();
  for (const auto& c : cases) {
    auto parent = db.opt_text(
        "SELECT \"table\" || ':' || \"to\" || ':' || on_delete FROM pragma_foreign_key_list(?1) "
        "WHERE \"from\" = ?2",
        c.table, c.column);
    EXPECT_EQ(parent.value_or("none"), std::string(c.parent) + ":id:" + c.on_delete)
        << c.table << "." << c.column;
  }
  // Columns that name other rows without a declared reference.
  for (auto [table, column] : {std::pair{"sale_returns", "user_id"}, {"transfers", "from_branch_id"},
                               {"transfer_lines", "batch_id"}, {"held_sales", "customer_id"}}) {
    EXPECT_FALSE(db.opt_text("SELECT \"table\" FROM pragma_foreign_key_list(?1) WHERE \"from\" = ?2",
                             table, column))
        << table << "." << column;
  }
}

// A small shop: a role, a user, a supplier and a product with one batch.
constexpr const char* kShop = R"sql(
  INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r1', 'Owner', 't', 't');
  INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at)
    VALUES ('u1', 'Asha', 'r1', 'h', 't', 't');
  INSERT INTO products(id, name, barcode, created_at, updated_at)
    VALUES ('p1', 'Panadol', '111', 't', 't');
  INSERT INTO batches(id, product_id, batch_no, created_at, updated_at)
    VALUES ('b1', 'p1', 'A1', 't', 't');
  INSERT INTO customers(id, name, created_at, updated_at) VALUES ('c1', 'Bilal', 't', 't');
)sql";

TEST(Schema, ConstraintsRefuseWhatTheyShould) {
  struct Case {
    const char* rule;
    const char* sql;
    const char* message_part;  // empty: accepted
  };
  const Case cases[] = {
      {"second role of the same name", "INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r2', 'Owner', 't', 't')",
       "UNIQUE constraint failed: roles.name"},
      {"two users may share a name", "INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at) VALUES ('u2', 'Asha', 'r1', 'h', 't', 't')", ""},
      {"user of a missing role", "INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at) VALUES ('u3', 'X', 'nope', 'h', 't', 't')",
       "FOREIGN KEY constraint failed"},
      {"settings value may be empty", "INSERT INTO settings VALUES ('receipt.footer', '')", ""},
      {"settings value never NULL", "INSERT INTO settings VALUES ('receipt.header', NULL)",
       "NOT NULL constraint failed: settings.value"},
      {"repeated product barcode", "INSERT INTO products(id, name, barcode, created_at, updated_at) VALUES ('p2', 'B', '111', 't', 't')",
       "UNIQUE constraint failed: products.barcode"},
      {"empty and missing barcodes never clash",
       "INSERT INTO products(id, name, barcode, created_at, updated_at) VALUES ('p3', 'C', '', 't', 't'), ('p4', 'D', '', 't', 't'), ('p5', 'E', NULL, 't', 't'), ('p6', 'F', NULL, 't', 't')", ""},
      {"unit factor must be positive", "INSERT INTO product_units(id, product_id, name, factor) VALUES ('n1', 'p1', 'Strip', 0)",
       "CHECK constraint failed"},
      {"two units of one name in a product", "INSERT INTO product_units(id, product_id, name, factor) VALUES ('n1', 'p1', 'Strip', 10), ('n2', 'p1', 'Strip', 20)",
       "UNIQUE constraint failed: product_units.product_id, product_units.name"},
      {"unit barcodes may repeat", "INSERT INTO product_units(id, product_id, name, factor, barcode) VALUES ('n1', 'p1', 'Strip', 10, '9'), ('n2', 'p1', 'Box', 100, '9')", ""},
      {"batch number repeated in a product", "INSERT INTO batches(id, product_id, batch_no, created_at, updated_at) VALUES ('b2', 'p1', 'A1', 't', 't')",
       "UNIQUE constraint failed: batches.product_id, batches.batch_no"},
      {"same line and batch twice",
       "INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at) VALUES ('s1', 'C1-00001', 'u1', 'd', 0, 0, 't');"
       "INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total) VALUES ('l1', 's1', 'p1', 'Tab', 1, 1, 1, 1);"
       "INSERT INTO sale_line_batches VALUES ('l1', 'b1', 1), ('l1', 'b1', 2)",
       "UNIQUE constraint failed: sale_line_batches.sale_line_id, sale_line_batches.batch_id"},
      {"sale needs an existing user", "INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at) VALUES ('s2', 'C1-00002', 'ghost', 'd', 0, 0, 't')",
       "FOREIGN KEY constraint failed"},
      {"prescription needs a customer", "INSERT INTO prescriptions(id, number, customer_id, date_written, created_at, updated_at) VALUES ('x1', 'RX-C1-0001', NULL, 'd', 't', 't')",
       "NOT NULL constraint failed: prescriptions.customer_id"},
      {"purchase must be given its status", "INSERT INTO suppliers(id, name, created_at, updated_at) VALUES ('sup', 'S', 't', 't'); INSERT INTO purchases(id, number, supplier_id, created_at, updated_at) VALUES ('po', 'PO-C1-0001', 'sup', 't', 't')",
       "NOT NULL constraint failed: purchases.status"},
  };
  for (const auto& c : cases) {
    auto db = testing::fresh_db();
    db.exec(kShop);
    if (!*c.message_part) {
      EXPECT_NO_THROW(db.exec(c.sql)) << c.rule;
      continue;
    }
    try {
      db.exec(c.sql);
      ADD_FAILURE() << c.rule << ": accepted";
    } catch (const AppError& e) {
      EXPECT_NE(e.message().find(c.message_part), std::string::npos) << c.rule << ": " << e.message();
    }
  }
}

TEST(Schema, NewRowsTakeTheirDefaults) {
  auto db = testing::fresh_db();
  db.exec(kShop);
  db.exec(R"sql(
    INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at)
      VALUES ('s1', 'C1-00001', 'u1', 'd', 0, 0, 't');
    INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total)
      VALUES ('l1', 's1', 'p1', 'Tab', 1, 1, 1, 1);
    INSERT INTO prescriptions(id, number, customer_id, date_written, created_at, updated_at)
      VALUES ('x1', 'RX-C1-0001', 'c1', '2026-01-01', 't', 't');
    INSERT INTO prescription_lines(id, prescription_id, product_id, frequency)
      VALUES ('xl1', 'x1', 'p1', '1+0+1');
    INSERT INTO expenses(id, date, category, amount, created_at, updated_at)
      VALUES ('e1', '2026-01-01', 'Rent', 100, 't', 't');
    INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at)
      VALUES ('t1', 'TR-C1-0001', 'elsewhere', 'unknown', 't', 't');
  )sql");
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT permissions FROM roles WHERE id = 'r1'", "{}"},
      {"SELECT active FROM users WHERE id = 'u1'", "1"},
      {"SELECT tags || price_tier || active || credit_allowed FROM customers", "[]retail10"},
      {"SELECT base_unit || max_discount_pct || track_expiry FROM products", "Unit100.01"},
      {"SELECT sold_by_weight || track_serial || warranty_months || ifnull(variant_of, '-') FROM products", "000-"},
      {"SELECT status FROM sales", "completed"},
      {"SELECT price_per || ifnull(serials, '-') FROM sale_lines", "1-"},
      {"SELECT status FROM prescriptions", "active"},
      {"SELECT dose || '/' || days || '/' || qty_base FROM prescription_lines", "1.0/1/1"},
      {"SELECT paid_from FROM expenses", "cash"},
      {"SELECT status || value FROM transfers", "in_transit0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.opt_text(c.sql).value_or("<none>"), c.expected) << c.sql;
}

TEST(Schema, DeletingParentsCascadesOnlyWhereDeclared) {
  auto db = testing::fresh_db();
  db.exec(R"sql(
    INSERT INTO products(id, name, created_at, updated_at) VALUES ('p9', 'Loose', 't', 't');
    INSERT INTO product_units(id, product_id, name, factor) VALUES ('n9', 'p9', 'Piece', 1);
    INSERT INTO pharma_products(product_id, generic) VALUES ('p9', 'x');
    INSERT INTO customers(id, name, created_at, updated_at) VALUES ('c1', 'Bilal', 't', 't');
    INSERT INTO prescriptions(id, number, customer_id, date_written, created_at, updated_at)
      VALUES ('x1', 'RX-C1-0001', 'c1', 'd', 't', 't');
    INSERT INTO prescription_lines(id, prescription_id, product_id, frequency)
      VALUES ('xl1', 'x1', 'p9', 'SOS');
    INSERT INTO transfers(id, number, from_branch_id, to_branch_id, created_at, updated_at)
      VALUES ('t1', 'TR-C1-0001', 'a', 'b', 't', 't');
    INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base)
      VALUES ('tl1', 't1', 'p9', 'bx', 5);
  )sql");
  db.exec("DELETE FROM prescriptions WHERE id = 'x1'");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM prescription_lines"), 0);
  db.exec("DELETE FROM products WHERE id = 'p9'");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM product_units"), 0);
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM pharma_products"), 0);
  EXPECT_THROW(db.exec("DELETE FROM transfers WHERE id = 't1'"), AppError);
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM transfers"), 1);
}

// The audit log and the stock ledger refuse every change of a row, however
// it is written, and queue nothing for the refused statement.
TEST(Schema, LedgersAreAppendOnly) {
  auto db = testing::fresh_db();
  db.exec(kShop);
  db.exec(R"sql(
    INSERT INTO audit_log(id, action, summary, device_id, created_at)
      VALUES ('a1', 'sign_in', 'Asha signed in.', 'd', 't');
    INSERT INTO stock_movements(id, product_id, batch_id, qty, kind, device_id, created_at)
      VALUES ('m1', 'p1', 'b1', 10, 'opening', 'd', 't');
    UPDATE batches SET qty_on_hand = 10 WHERE id = 'b1';
  )sql");
  write_audit(db, std::optional<AuditUser>{}, "d", "backup", "", "", "Automatic backup");  // a row from the writer
  constexpr const char* kAudit = "Database error: audit log is append-only";
  constexpr const char* kStock = "Database error: stock movements are append-only";
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"UPDATE audit_log SET summary = 'changed'", kAudit},
      {"UPDATE audit_log SET summary = summary WHERE id = 'a1'", kAudit},
      {"UPDATE audit_log SET summary = 'x' WHERE action = 'backup'", kAudit},
      {"DELETE FROM audit_log", kAudit},
      {"DELETE FROM audit_log WHERE action = 'backup'", kAudit},
      {"UPDATE stock_movements SET qty = 99", kStock},
      {"UPDATE stock_movements SET qty = qty WHERE id = 'm1'", kStock},
      {"DELETE FROM stock_movements", kStock},
      {"DELETE FROM stock_movements WHERE id = 'm1'", kStock},
  };
  for (const auto& c : cases) {
    int64_t queued = db.one_i64("SELECT count(*) FROM sync_changes");
    try {
      db.exec(c.sql);
      ADD_FAILURE() << c.sql << ": accepted";
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), c.message) << c.sql;
    }
    EXPECT_EQ(db.one_i64("SELECT count(*) FROM sync_changes"), queued) << c.sql;
  }
  EXPECT_EQ(db.opt_text("SELECT summary FROM audit_log WHERE id = 'a1'"), "Asha signed in.");
  EXPECT_EQ(db.opt_text("SELECT summary FROM audit_log WHERE action = 'backup'"), "Automatic backup");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM audit_log"), 2);
  EXPECT_EQ(db.one_i64("SELECT qty FROM stock_movements WHERE id = 'm1'"), 10);
  EXPECT_EQ(db.one_i64("SELECT qty_on_hand FROM batches WHERE id = 'b1'"), 10);
  // Inserting goes on working.
  write_audit(db, std::optional<AuditUser>{}, "d", "backup", "", "", "Again");
  EXPECT_EQ(db.one_i64("SELECT count(*) FROM audit_log"), 3);
}

TEST(Schema, ScriptsLeaveTheTransactionToTheUpgrade) {
  auto scripts = db::schema_scripts();
  ASSERT_EQ(scripts.size(), 7u);
  for (auto s : scripts) {
    EXPECT_EQ(s.find("BEGIN;"), std::string_view::npos);
    EXPECT_EQ(s.find("COMMIT"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace tillane
