#include "svc/sales/sale_fixture.h"

#include "db/settings.h"

namespace tillane::testing {

namespace {
Json unit(const std::string& name, int64_t factor, int64_t price, int64_t wholesale = 0) {
  return Json{{"name", name}, {"factor", factor}, {"price", price}, {"wholesalePrice", wholesale}};
}
}  // namespace

SaleShop::SaleShop() {
  panadol = add({{"name", "Panadol"},
                 {"maxDiscountPct", 10},
                 {"units", Json::array({unit("Tablet", 1, 250), unit("Strip", 10, 2400, 2000)})},
                 {"pharma", {{"generic", "Paracetamol"}, {"strength", "500mg"}}}});
  panadol_a = stock(panadol, "A", 40, 1.5, "2025-06-30");
  panadol_b = stock(panadol, "B", 60, 2.0, "2025-12-31");
  augmentin = add({{"name", "Augmentin"},
                   {"units", Json::array({unit("Tablet", 1, 5000)})},
                   {"pharma", {{"strength", "625mg"}, {"rxRequired", true}}}});
  stock(augmentin, "AG1", 100, 30.0, "2026-01-31");
  tramadol = add({{"name", "Tramadol"},
                  {"units", Json::array({unit("Tablet", 1, 1500)})},
                  {"pharma", {{"controlledSchedule", "Schedule H"}}}});
  stock(tramadol, "T1", 100, 8.0, "2026-01-31");
  amoxil = add({{"name", "Amoxil"},
                {"units", Json::array({unit("Capsule", 1, 1000)})},
                {"pharma", {{"allergyClass", "penicillin"}}}});
  stock(amoxil, "X1", 100, 5.0, "2026-01-31");
  rice = add({{"name", "Basmati Rice"},
              {"trackExpiry", false},
              {"soldByWeight", true},
              {"units", Json::array({unit("g", 1, 40), unit("kg", 1000, 40000)})}});
  stock(rice, "R1", 2000000, 0.3);
  phone = add({{"name", "Galaxy A15"},
               {"trackExpiry", false},
               {"trackSerial", true},
               {"warrantyMonths", 12},
               {"attributes", {{"colour", "Black"}}},
               {"units", Json::array({unit("Piece", 1, 2000000)})}});
  phone_batch = stock(phone, "P1", 10, 1500000.0);
  walkin_credit = add_customer("Ayesha", true, "retail", "Penicillin; sulfa");
  trader = add_customer("Karim Traders", false, "wholesale");
  add_user("pharmacist", "Pharmacist", "3333", "Hina");
  add_user("manager", "Manager", "4444", "Usman");
}

std::string SaleShop::add_customer(const std::string& name, bool credit, const std::string& tier,
                                   const std::optional<std::string>& allergies, bool active) {
  std::string id = new_id();
  auto db = state.lock_db();
  db->run("INSERT INTO customers (id, name, phone, allergies, credit_allowed, price_tier, active, created_at, "
          "updated_at) VALUES (?1, ?2, '0300-1234567', ?3, ?4, ?5, ?6, ?7, ?7)",
          id, name, allergies, credit, tier, active, now_rfc3339());
  return id;
}

std::string SaleShop::add_prescription(const std::string& customer_id, const std::string& status,
                                       int64_t refills_allowed) {
  std::string id = new_id();
  auto db = state.lock_db();
  int64_t n = db->one_i64("SELECT COUNT(*) FROM prescriptions") + 1;
  db->run("INSERT INTO prescriptions (id, number, customer_id, date_written, refills_allowed, status, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, '2025-03-01', ?4, ?5, ?6, ?6)",
          id, "RX-C1-000" + std::to_string(n), customer_id, refills_allowed, status, now_rfc3339());
  return id;
}

Reply SaleShop::sell(const Json& input) { return call("complete_sale_cmd", {{"input", input}}); }

Json SaleShop::bill(Json lines, int64_t cash) {
  return Json{{"lines", std::move(lines)}, {"payments", Json::array({pay("cash", cash)})}};
}

Json SaleShop::line(const std::string& product, int64_t qty, const std::string& unit) {
  return Json{{"productId", product}, {"unitName", unit}, {"qty", qty}};
}

Json SaleShop::pay(const std::string& method, int64_t amount) { return Json{{"method", method}, {"amount", amount}}; }

int64_t SaleShop::rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }

std::string SaleShop::footprint() {
  std::string out;
  for (const char* t : {"sales", "sale_lines", "sale_line_batches", "sale_payments", "stock_movements",
                        "customer_ledger", "audit_log"})
    out += std::string(t) + "=" + std::to_string(rows(t)) + " ";
  auto db = state.lock_db();
  out += "seq=" + get_setting(*db, "seq.invoice").value_or("-");
  out += " stock=" + std::to_string(db->one_i64("SELECT SUM(qty_on_hand) FROM batches"));
  out += " rx=" + std::to_string(db->one_i64("SELECT COALESCE(SUM(refills_used), 0) FROM prescriptions"));
  return out;
}

}  // namespace tillane::testing
