// A pharmacy for report and dashboard tests. Every row is made through the
// services the till and the back office use: products and stock, bills at
// chosen local times, returns, customers, suppliers, purchases, expenses,
// shifts. Time zone Asia/Karachi (UTC+5, no summer time); the clock is pinned
// to Monday 10 March 2025, 14:30 local, unless a test moves it. The owner is
// signed in.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {

// A local Karachi time as the UTC instant it is.
SysTime karachi(int y, unsigned mo, unsigned d, int h, int mi = 0, int s = 0);

class ReportShop : public Catalogue {
 public:
  ReportShop();

  // The clock every write and read runs at until moved again.
  void at(SysTime t);
  SysTime clock() const { return clock_; }

  // Products: Calpol 500mg (Paracetamol, GSK, "Pain"; Tablet Rs 1, Strip of
  // 10 Rs 9), Panadol (Paracetamol, GSK, "Pain"; Tablet Rs 1), Lifebuoy (no
  // maker or category, Bar Rs 50), Tramadol 50mg (controlled, Tablet Rs 15).
  std::string calpol, panadol, soap, tramadol;
  std::string calpol_batch, panadol_batch, soap_batch;  // costs 0.6, 0.5 and 3000 paisa a unit

  // A product with one base unit "Tablet" at `price` and nothing else.
  std::string product(const std::string& name, int64_t price, const Json& extra = Json::object());

  // A cash bill at the clock's time (or `when`); the sale record.
  Json sell(const std::vector<std::pair<std::string, int64_t>>& lines, const std::optional<SysTime>& when = std::nullopt,
            const Json& extra = Json::object(), const std::string& unit = "Tablet");
  // Any sale input at the clock's time (or `when`); the sale record.
  Json sell_input(const Json& input, const std::optional<SysTime>& when = std::nullopt);
  // Returns base units of the bill's n-th line, refunded in cash; the refund.
  int64_t give_back(const Json& sale, size_t line, int64_t qty, const std::optional<SysTime>& when = std::nullopt);

  std::string customer(const std::string& name, const std::string& phone, bool credit = false);
  std::string supplier(const std::string& name, int64_t terms_days = 0);
  // Receives a bill of one line; the purchase id.
  std::string receive(const std::string& supplier_id, const std::string& invoice_no, const std::string& invoice_date,
                      const std::string& product_id, int64_t qty, int64_t unit_cost,
                      const std::optional<std::string>& exp = std::nullopt,
                      const std::optional<std::string>& paid_now = std::nullopt, const std::string& batch_no = "G1");
  void expense(const std::string& date, const std::string& category, int64_t amount);

  // Adds a member whose new role has exactly these levels (saved by the
  // owner through save_role); the member's handle. Signs the owner in.
  std::string user_with(const std::map<std::string, std::string>& levels);
  Session sign_in_with(const std::map<std::string, std::string>& levels) { return sign_in(user_with(levels)); }

  Reply report(const std::string& kind, const std::string& from, const std::string& to) {
    return call("report", {{"kind", kind}, {"from", from}, {"to", to}});
  }
  Json dashboard() { return ok("dashboard"); }

  // Keys of a JSON object in order.
  static std::vector<std::string> keys(const Json& object);

 private:
  SysTime clock_;
  int roles_ = 0;
};

}  // namespace tillane::testing
