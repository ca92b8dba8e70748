#include "svc/products/catalogue_fixture.h"

#include <cstdlib>
#include <ctime>

namespace tillane::testing {

SysTime catalogue_now() { return std::chrono::sys_days{std::chrono::March / 10 / 2025} + std::chrono::hours(7); }

Json simple_product(const std::string& name) {
  return Json{{"name", name}, {"trackExpiry", false}, {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 100}}})}};
}

Json with_tracking(Json input) {
  input["trackExpiry"] = true;
  return input;
}

Catalogue::Catalogue() {
  set_clock_for_tests(catalogue_now());
  sign_in_owner();
}

Catalogue::~Catalogue() { set_clock_for_tests(std::nullopt); }

std::string Catalogue::add(const Json& input) {
  Json r = ok("save_product_cmd", {{"input", input}});
  return r.is_string() ? r.get<std::string>() : std::string();
}

std::string Catalogue::stock(const std::string& product_id, const std::string& batch_no, int64_t qty, double cost,
                             const std::optional<std::string>& exp) {
  auto db = state.lock_db();
  db::Tx tx(*db);
  std::string id = find_or_create_batch(*db, product_id, batch_no, std::nullopt, exp, qty, cost);
  record_stock_movement(*db, product_id, id, qty, "purchase", std::string("purchase"), std::nullopt, cost,
                        std::nullopt, std::nullopt, state.device_id);
  tx.commit();
  return id;
}

void Catalogue::move(const std::string& product_id, const std::string& batch_id, int64_t qty, const std::string& kind,
                     std::chrono::seconds ago) {
  set_clock_for_tests(catalogue_now() - ago);
  {
    auto db = state.lock_db();
    record_stock_movement(*db, product_id, batch_id, qty, kind, std::nullopt, std::nullopt, 0.0, std::nullopt,
                          std::nullopt, state.device_id);
  }
  set_clock_for_tests(catalogue_now());
}

int64_t Catalogue::on_hand(const std::string& batch_id) {
  auto db = state.lock_db();
  return db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", batch_id);
}

int64_t Catalogue::ledger_sum(const std::string& batch_id) {
  auto db = state.lock_db();
  return db->one_i64("SELECT COALESCE(SUM(qty), 0) FROM stock_movements WHERE batch_id = ?1", batch_id);
}

int64_t Catalogue::count(const std::string& sql) {
  auto db = state.lock_db();
  return db->one_i64(sql);
}

}  // namespace tillane::testing
