// The stand-in's own table list against the table of synchronised tables as
// the protocol gives it (written out below as it stands there, not taken from
// the program), and against the local schema's column types: the service and
// the program check each other only when their readings agree.
#include <gtest/gtest.h>

#include <sstream>

#include "db/connection.h"
#include "db/migrations.h"
#include "standin/standin_tables.h"

namespace tillane::standin {
namespace {

struct PartRow {
  const char* table;
  const char* pk;
  const char* scope;
  bool append;
  const char* columns;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    part.erase(0, part.find_first_not_of(' '));
    out.push_back(part);
  }
  return out;
}

TEST(StandinTables, MatchTheProtocolsTableAndTheLocalColumnTypes) {
  const PartRow part[] = {
      {"branches", "id", "business", false, "id, name, address, phone, created_at, updated_at"},
      {"roles", "id", "business", false, "id, name, is_system, permissions, created_at, updated_at"},
      {"users", "id", "business", false, "id, name, role_id, pin_hash, active, created_at, updated_at"},
      {"suppliers", "id", "business", false, "id, name, phone, contact_person, address, terms_days, notes, active, created_at, updated_at"},
      {"products", "id", "business", false, "id, name, manufacturer, category, barcode, sku, base_unit, default_unit, min_stock, reorder_level, supplier_id, rack, max_discount_pct, tax_pct, track_expiry, active, created_at, updated_at, sold_by_weight, variant_of, attributes, track_serial, warranty_months"},
      {"product_units", "id", "business", false, "id, product_id, name, factor, price, wholesale_price, barcode, sort"},
      {"pharma_products", "product_id", "business", false, "product_id, generic, strength, dosage_form, rx_required, controlled_schedule, allergy_class, cold_chain"},
      {"batches", "id", "business", false, "id, product_id, batch_no, mfg_date, exp_date, cost_per_base, created_at, updated_at"},
      {"customers", "id", "business", false, "id, name, phone, allergies, tags, credit_allowed, price_tier, notes, active, created_at, updated_at"},
      {"customer_ledger", "id", "business", false, "id, customer_id, kind, amount, ref_type, ref_id, note, user_id, created_at"},
      {"doctors", "id", "business", false, "id, name, specialty, clinic, registration_no, phone, created_at, updated_at"},
      {"prescriptions", "id", "business", false, "id, number, customer_id, doctor_id, date_written, refills_allowed, refills_used, status, image_path, notes, created_by, created_at, updated_at"},
      {"prescription_lines", "id", "business", false, "id, prescription_id, product_id, dose, frequency, days, qty_base, note, sort"},
      {"supplier_ledger", "id", "business", false, "id, supplier_id, kind, amount, ref_type, ref_id, due_date, note, user_id, created_at"},
      {"transfers", "id", "business", false, "id, number, from_branch_id, to_branch_id, status, note, value, created_by, created_at, received_by, received_at, updated_at"},
      {"transfer_lines", "id", "business", false, "id, transfer_id, product_id, batch_id, qty_base, cost_per_base"},
      {"stock_movements", "id", "branch", true, "id, product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, note, user_id, device_id, created_at"},
      {"shifts", "id", "branch", false, "id, user_id, device_id, opened_at, opening_cash, closed_at, expected_cash, counted_cash, notes"},
      {"sales", "id", "branch", false, "id, invoice_no, customer_id, user_id, shift_id, device_id, status, subtotal, line_discount, bill_discount, rounding, total, cost_total, prescription_id, rx_note, approved_by, created_at"},
      {"sale_lines", "id", "branch", false, "id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount, total, cost, override_note, sort, price_per, serials"},
      {"sale_line_batches", "sale_line_id, batch_id", "branch", false, "sale_line_id, batch_id, qty_base"},
      {"sale_payments", "id", "branch", false, "id, sale_id, method, amount, tendered, reference"},
      {"sale_returns", "id", "branch", false, "id, return_no, sale_id, customer_id, user_id, reason, refund_method, total, approved_by, created_at"},
      {"sale_return_lines", "id", "branch", false, "id, return_id, sale_line_id, product_id, batch_id, qty_base, amount"},
      {"purchases", "id", "branch", false, "id, number, supplier_id, supplier_invoice_no, status, order_date, expected_date, invoice_date, received_at, subtotal, discount, total, notes, created_by, created_at, updated_at"},
      {"purchase_lines", "id", "branch", false, "id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, qty_received, bonus_qty, batch_no, mfg_date, exp_date, unit_cost, sale_price, total, sort"},
      {"expenses", "id", "branch", false, "id, date, category, description, amount, paid_from, shift_id, user_id, created_at, updated_at"},
      {"cash_movements", "id", "branch", false, "id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at"},
      {"audit_log", "id", "branch", true, "id, user_id, user_name, action, entity, entity_id, summary, details, device_id, created_at"},
      {"settings", "key", "business", false, "key, value"},
      {"error_log", "id", "device", true, "id, source, message, detail, app_version, device_id, created_at"},
  };
  const auto& tables = standin_tables();
  ASSERT_EQ(tables.size(), std::size(part));
  db::Db local = db::Db::open_memory();
  db::run_migrations(local);
  for (const auto& row : part) {
    SCOPED_TRACE(row.table);
    auto it = tables.find(row.table);
    ASSERT_NE(it, tables.end());
    const StandinTable& t = it->second;
    EXPECT_EQ(t.pk, split(row.pk));
    EXPECT_EQ(t.scope, row.scope);
    EXPECT_EQ(t.append, row.append);
    std::vector<std::string> names;
    for (const auto& c : t.columns) names.push_back(c.name);
    EXPECT_EQ(names, split(row.columns));
    for (const auto& c : t.columns) {
      SCOPED_TRACE(c.name);
      auto st = local.prepare("SELECT type, \"notnull\", pk FROM pragma_table_info(?1) WHERE name = ?2");
      st.bind(1, std::string(row.table)).bind(2, c.name);
      ASSERT_TRUE(st.step());
      std::string type = st.text(0);
      char kind = type == "INTEGER" ? 'I' : type == "REAL" ? 'R' : 'T';
      EXPECT_EQ(c.kind, kind);
      EXPECT_EQ(c.required, st.i64(1) != 0 || st.i64(2) != 0);
    }
  }
}

}  // namespace
}  // namespace tillane::standin
