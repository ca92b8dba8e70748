#include "svc/purchases/purchase_fixture.h"

#include "db/clock.h"

namespace tillane::testing {

std::string PurchaseShop::supplier(const std::string& name, int64_t terms_days, const std::optional<int64_t>& opening) {
  Reply r = save_supplier({{"name", name}, {"termsDays", terms_days}, {"openingBalance", json_or_null(opening)}});
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value.is_string() ? r.value.get<std::string>() : "";
}

Reply PurchaseShop::pay(const std::string& supplier_id, int64_t amount, const std::string& method, const Json& note) {
  return call("pay_supplier", {{"supplierId", supplier_id}, {"amount", amount}, {"method", method}, {"note", note}});
}

std::string PurchaseShop::order(const std::string& supplier_id, const Json& lines, const std::string& status) {
  Reply r = save_order({{"supplierId", supplier_id}, {"status", status}, {"lines", lines}});
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value.is_string() ? r.value.get<std::string>() : "";
}

Json PurchaseShop::order_line(const std::string& product_id, const std::string& unit, int64_t qty, int64_t unit_cost) {
  return Json{{"productId", product_id}, {"unitName", unit}, {"qty", qty}, {"unitCost", unit_cost}};
}

Json PurchaseShop::purchase(const std::string& purchase_id) {
  Json detail = ok("get_purchase", {{"id", purchase_id}});
  Json row = detail["purchase"];
  if (row.is_object() && row["status"] != "cancelled") {
    Json found;
    for (const auto& p : ok("list_purchases", {{"q", row["number"]}}))
      if (p["id"] == purchase_id) found = p;
    EXPECT_EQ(found, row) << "list and get differ for " << purchase_id;
  }
  return detail;
}

Json PurchaseShop::listed(const std::string& supplier_id) {
  Json list = ok("list_suppliers");
  Json found;
  for (const auto& s : list)
    if (s["id"] == supplier_id) found = s;
  EXPECT_FALSE(found.is_null()) << "not listed: " << supplier_id;
  Json detail = ok("get_supplier", {{"id", supplier_id}});
  EXPECT_EQ(detail["supplier"], found);
  return found;
}

std::string PurchaseShop::purchase_row(const std::string& supplier_id, const std::string& status,
                                       const std::optional<std::string>& invoice_date,
                                       const std::optional<std::string>& received_at, int64_t total) {
  std::string id = new_id();
  auto db = state.lock_db();
  db->run("INSERT INTO purchases (id, number, supplier_id, status, invoice_date, received_at, total, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
          id, "X-" + id, supplier_id, status, invoice_date, received_at, total, now_rfc3339());
  return id;
}

std::string PurchaseShop::ledger_row(const std::string& supplier_id, const std::string& kind, int64_t amount,
                                     const std::optional<std::string>& due_date,
                                     const std::optional<std::string>& note, const std::string& created_at) {
  std::string id = new_id();
  auto db = state.lock_db();
  db->run("INSERT INTO supplier_ledger (id, supplier_id, kind, amount, due_date, note, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          id, supplier_id, kind, amount, due_date, note, created_at);
  return id;
}

std::optional<std::string> PurchaseShop::text(const std::string& sql, const std::string& param) {
  auto db = state.lock_db();
  return param.empty() ? db->opt_text(sql) : db->opt_text(sql, param);
}

std::vector<std::string> PurchaseShop::keys(const Json& object) {
  std::vector<std::string> out;
  for (auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

std::string PurchaseShop::footprint() {
  std::string out;
  for (const char* t : {"suppliers", "supplier_ledger", "cash_movements", "audit_log", "purchases", "purchase_lines",
                        "batches", "stock_movements"})
    out += std::string(t) + "=" + std::to_string(rows(t)) + " ";
  auto db = state.lock_db();
  out += "stock=" + std::to_string(db->one_i64("SELECT COALESCE(SUM(qty_on_hand), 0) FROM batches"));
  out += " prices=" + db->opt_text("SELECT group_concat(price, ',') FROM product_units").value_or("");
  out += " updated=" + db->opt_text("SELECT group_concat(updated_at || status, ',') FROM purchases").value_or("");
  out += " seq=" + db->opt_text("SELECT group_concat(key || ':' || value, ',') FROM settings WHERE key LIKE 'seq.%'")
                       .value_or("");
  return out;
}

}  // namespace tillane::testing
