#include "svc/reports/report_fixture.h"

namespace tillane::testing {

SysTime karachi(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours(h - 5) + minutes(mi) + seconds(s);
}

namespace {
Json unit(const std::string& name, int64_t factor, int64_t price) {
  return Json{{"name", name}, {"factor", factor}, {"price", price}};
}
}  // namespace

ReportShop::ReportShop() {
  // The opening stock comes in at new year, before every bill of the tests.
  at(karachi(2025, 1, 1, 9, 0));
  calpol = add({{"name", "Calpol"},
                {"manufacturer", "GSK"},
                {"category", "Pain"},
                {"units", Json::array({unit("Tablet", 1, 100), unit("Strip", 10, 900)})},
                {"pharma", {{"generic", "Paracetamol"}, {"strength", "500mg"}}}});
  panadol = add({{"name", "Panadol"},
                 {"manufacturer", "GSK"},
                 {"category", "Pain"},
                 {"units", Json::array({unit("Tablet", 1, 100)})},
                 {"pharma", {{"generic", "Paracetamol"}}}});
  soap = add({{"name", "Lifebuoy"}, {"trackExpiry", false}, {"units", Json::array({unit("Bar", 1, 5000)})}});
  tramadol = add({{"name", "Tramadol"},
                  {"units", Json::array({unit("Tablet", 1, 1500)})},
                  {"pharma", {{"strength", "50mg"}, {"controlledSchedule", "Schedule H"}}}});
  calpol_batch = stock(calpol, "C1", 100000, 0.6, "2026-12-31");
  panadol_batch = stock(panadol, "P1", 10000, 0.5, "2026-12-31");
  soap_batch = stock(soap, "S1", 1000, 3000.0);
  at(karachi(2025, 3, 10, 14, 30));
}

void ReportShop::at(SysTime t) {
  clock_ = t;
  set_clock_for_tests(t);
}

std::string ReportShop::product(const std::string& name, int64_t price, const Json& extra) {
  Json in = {{"name", name}, {"units", Json::array({unit("Tablet", 1, price)})}};
  for (auto& [k, v] : extra.items()) in[k] = v;
  return add(in);
}

Json ReportShop::sell(const std::vector<std::pair<std::string, int64_t>>& lines, const std::optional<SysTime>& when,
                      const Json& extra, const std::string& unit) {
  if (when) set_clock_for_tests(*when);
  Json in = {{"lines", Json::array()}};
  int64_t total = 0;
  for (const auto& [product_id, qty] : lines) {
    in["lines"].push_back({{"productId", product_id}, {"unitName", unit}, {"qty", qty}});
    auto db = state.lock_db();
    total += qty * db->one_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = ?2", product_id, unit);
  }
  in["payments"] = Json::array({{{"method", "cash"}, {"amount", total}}});
  for (auto& [k, v] : extra.items()) in[k] = v;
  Reply r = call("complete_sale_cmd", {{"input", in}});
  set_clock_for_tests(clock_);
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value;
}

Json ReportShop::sell_input(const Json& input, const std::optional<SysTime>& when) {
  if (when) set_clock_for_tests(*when);
  Reply r = call("complete_sale_cmd", {{"input", input}});
  set_clock_for_tests(clock_);
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value;
}

int64_t ReportShop::give_back(const Json& sale, size_t line, int64_t qty, const std::optional<SysTime>& when) {
  if (when) set_clock_for_tests(*when);
  Reply r = call("create_return_cmd",
                 {{"input",
                   {{"saleId", sale["id"]},
                    {"lines", Json::array({{{"saleLineId", sale["lines"][line]["id"]}, {"qtyBase", qty}}})},
                    {"reason", "Not needed"},
                    {"refundMethod", "cash"}}}});
  set_clock_for_tests(clock_);
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.ok ? r.value["total"].get<int64_t>() : 0;
}

std::string ReportShop::customer(const std::string& name, const std::string& phone, bool credit) {
  return ok("save_customer", {{"input", {{"name", name}, {"phone", phone}, {"creditAllowed", credit}}}})["id"];
}

std::string ReportShop::supplier(const std::string& name, int64_t terms_days) {
  return ok("save_supplier", {{"input", {{"name", name}, {"termsDays", terms_days}}}});
}

std::string ReportShop::receive(const std::string& supplier_id, const std::string& invoice_no,
                                const std::string& invoice_date, const std::string& product_id, int64_t qty,
                                int64_t unit_cost, const std::optional<std::string>& exp,
                                const std::optional<std::string>& paid_now, const std::string& batch_no) {
  std::string unit_name;
  {
    auto db = state.lock_db();
    unit_name = db->one_i64("SELECT COUNT(*) FROM product_units WHERE product_id = ?1 AND name = 'Tablet'", product_id)
                    ? "Tablet"
                    : *db->opt_text("SELECT name FROM product_units WHERE product_id = ?1 AND factor = 1", product_id);
  }
  Json line = {{"productId", product_id}, {"unitName", unit_name}, {"qty", qty}, {"unitCost", unit_cost},
               {"batchNo", batch_no}, {"expDate", json_or_null(exp)}};
  Json in = {{"supplierId", supplier_id}, {"supplierInvoiceNo", invoice_no}, {"invoiceDate", invoice_date},
             {"lines", Json::array({line})}};
  if (paid_now) in["paidNow"] = *paid_now;
  return ok("receive_purchase", {{"input", in}});
}

void ReportShop::expense(const std::string& date, const std::string& category, int64_t amount) {
  ok("save_expense", {{"input", {{"date", date}, {"category", category}, {"amount", amount}, {"paidFrom", "bank"}}}});
}

std::string ReportShop::user_with(const std::map<std::string, std::string>& levels) {
  std::string role = "Role " + std::to_string(++roles_);
  Json perms = Json::object();
  for (const auto& [k, v] : levels) perms[k] = v;
  sign_in_owner();
  ok("save_role", {{"name", role}, {"permissions", perms}});
  std::string handle = "member of " + role;
  add_user(handle, role, "5555", "Zara " + std::to_string(roles_));
  return handle;
}

std::vector<std::string> ReportShop::keys(const Json& object) {
  std::vector<std::string> out;
  for (auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

}  // namespace tillane::testing
