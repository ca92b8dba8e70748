#include "standin/standin_tables.h"

#include <sstream>

namespace tillane::standin {

namespace {

struct Entry {
  const char* name;
  const char* pk;       // key columns, comma-separated
  const char* scope;
  bool append;
  const char* columns;  // name:kind, "!" for a column that is never null
};

// The tables the service keeps, as the computers send them.
constexpr Entry kTables[] = {
    {"branches", "id", "business", false,
     "id:T! name:T! address:T phone:T created_at:T! updated_at:T!"},
    {"roles", "id", "business", false,
     "id:T! name:T! is_system:I! permissions:T! created_at:T! updated_at:T!"},
    {"users", "id", "business", false,
     "id:T! name:T! role_id:T! pin_hash:T! active:I! created_at:T! updated_at:T!"},
    {"suppliers", "id", "business", false,
     "id:T! name:T! phone:T contact_person:T address:T terms_days:I! notes:T active:I! created_at:T! updated_at:T!"},
    {"products", "id", "business", false,
     "id:T! name:T! manufacturer:T category:T barcode:T sku:T base_unit:T! default_unit:T min_stock:I! reorder_level:I! supplier_id:T rack:T max_discount_pct:R! tax_pct:R! track_expiry:I! active:I! created_at:T! updated_at:T! sold_by_weight:I! variant_of:T attributes:T track_serial:I! warranty_months:I!"},
    {"product_units", "id", "business", false,
     "id:T! product_id:T! name:T! factor:I! price:I! wholesale_price:I! barcode:T sort:I!"},
    {"pharma_products", "product_id", "business", false,
     "product_id:T! generic:T strength:T dosage_form:T rx_required:I! controlled_schedule:T allergy_class:T cold_chain:I!"},
    {"batches", "id", "business", false,
     "id:T! product_id:T! batch_no:T! mfg_date:T exp_date:T cost_per_base:R! created_at:T! updated_at:T!"},
    {"customers", "id", "business", false,
     "id:T! name:T! phone:T allergies:T tags:T! credit_allowed:I! price_tier:T! notes:T active:I! created_at:T! updated_at:T!"},
    {"customer_ledger", "id", "business", false,
     "id:T! customer_id:T! kind:T! amount:I! ref_type:T ref_id:T note:T user_id:T created_at:T!"},
    {"doctors", "id", "business", false,
     "id:T! name:T! specialty:T clinic:T registration_no:T phone:T created_at:T! updated_at:T!"},
    {"prescriptions", "id", "business", false,
     "id:T! number:T! customer_id:T! doctor_id:T date_written:T! refills_allowed:I! refills_used:I! status:T! image_path:T notes:T created_by:T created_at:T! updated_at:T!"},
    {"prescription_lines", "id", "business", false,
     "id:T! prescription_id:T! product_id:T! dose:R! frequency:T! days:I! qty_base:I! note:T sort:I!"},
    {"supplier_ledger", "id", "business", false,
     "id:T! supplier_id:T! kind:T! amount:I! ref_type:T ref_id:T due_date:T note:T user_id:T created_at:T!"},
    {"transfers", "id", "business", false,
     "id:T! number:T! from_branch_id:T! to_branch_id:T! status:T! note:T value:R! created_by:T created_at:T! received_by:T received_at:T updated_at:T!"},
    {"transfer_lines", "id", "business", false,
     "id:T! transfer_id:T! product_id:T! batch_id:T! qty_base:I! cost_per_base:R!"},
    {"stock_movements", "id", "branch", true,
     "id:T! product_id:T! batch_id:T! qty:I! kind:T! ref_type:T ref_id:T cost_per_base:R! note:T user_id:T device_id:T! created_at:T!"},
    {"shifts", "id", "branch", false,
     "id:T! user_id:T! device_id:T! opened_at:T! opening_cash:I! closed_at:T expected_cash:I counted_cash:I notes:T"},
    {"sales", "id", "branch", false,
     "id:T! invoice_no:T! customer_id:T user_id:T! shift_id:T device_id:T! status:T! subtotal:I! line_discount:I! bill_discount:I! rounding:I! total:I! cost_total:R! prescription_id:T rx_note:T approved_by:T created_at:T!"},
    {"sale_lines", "id", "branch", false,
     "id:T! sale_id:T! product_id:T! unit_name:T! unit_factor:I! qty:I! unit_price:I! discount:I! total:I! cost:R! override_note:T sort:I! price_per:I! serials:T"},
    {"sale_line_batches", "sale_line_id,batch_id", "branch", false,
     "sale_line_id:T! batch_id:T! qty_base:I!"},
    {"sale_payments", "id", "branch", false,
     "id:T! sale_id:T! method:T! amount:I! tendered:I reference:T"},
    {"sale_returns", "id", "branch", false,
     "id:T! return_no:T! sale_id:T! customer_id:T user_id:T! reason:T refund_method:T! total:I! approved_by:T created_at:T!"},
    {"sale_return_lines", "id", "branch", false,
     "id:T! return_id:T! sale_line_id:T! product_id:T! batch_id:T! qty_base:I! amount:I!"},
    {"purchases", "id", "branch", false,
     "id:T! number:T! supplier_id:T! supplier_invoice_no:T status:T! order_date:T expected_date:T invoice_date:T received_at:T subtotal:I! discount:I! total:I! notes:T created_by:T created_at:T! updated_at:T!"},
    {"purchase_lines", "id", "branch", false,
     "id:T! purchase_id:T! product_id:T! unit_name:T! unit_factor:I! qty_ordered:I! qty_received:I! bonus_qty:I! batch_no:T mfg_date:T exp_date:T unit_cost:I! sale_price:I total:I! sort:I!"},
    {"expenses", "id", "branch", false,
     "id:T! date:T! category:T! description:T amount:I! paid_from:T! shift_id:T user_id:T created_at:T! updated_at:T!"},
    {"cash_movements", "id", "branch", false,
     "id:T! shift_id:T kind:T! amount:I! ref_type:T ref_id:T note:T user_id:T created_at:T!"},
    {"audit_log", "id", "branch", true,
     "id:T! user_id:T user_name:T action:T! entity:T entity_id:T summary:T! details:T device_id:T! created_at:T!"},
    {"settings", "key", "business", false,
     "key:T! value:T!"},
    {"error_log", "id", "device", true,
     "id:T! source:T! message:T! detail:T app_version:T! device_id:T! created_at:T!"},
};

StandinTable read(const Entry& e) {
  StandinTable t;
  t.scope = e.scope;
  t.append = e.append;
  std::stringstream pk(e.pk);
  for (std::string part; std::getline(pk, part, ',');) t.pk.push_back(part);
  std::stringstream cols(e.columns);
  for (std::string c; cols >> c;) {
    bool required = c.back() == '!';
    if (required) c.pop_back();
    auto colon = c.find(':');
    t.columns.push_back({c.substr(0, colon), c[colon + 1], required});
  }
  return t;
}

}  // namespace

const std::map<std::string, StandinTable>& standin_tables() {
  static const std::map<std::string, StandinTable> tables = [] {
    std::map<std::string, StandinTable> m;
    for (const auto& e : kTables) m.emplace(e.name, read(e));
    return m;
  }();
  return tables;
}

}  // namespace tillane::standin
