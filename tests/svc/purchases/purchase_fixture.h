// A pharmacy for supplier and purchase tests: the sale shop's catalogue, with
// helpers that save suppliers and pay them through their commands, put
// purchase and ledger rows in place, and sum up everything a purchasing write
// touches. The clock is pinned (12:00 in Karachi on 10 March 2025); the owner
// is signed in unless a test signs in someone else.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "svc/customers/customer_fixture.h"

namespace tillane::testing {

// One refused write in a table of cases: who tries it, with what input, and
// the code and message the reply must carry.
struct RefusalCase {
  const char* rule;
  std::string who;
  Json input;
  std::string code;
  std::string message;
};

class PurchaseShop : public CustomerShop {
 public:
  Reply save_supplier(const Json& input) { return call("save_supplier", {{"input", input}}); }
  // Adds a supplier through save_supplier; the id.
  std::string supplier(const std::string& name, int64_t terms_days = 0,
                       const std::optional<int64_t>& opening = std::nullopt);
  Reply pay(const std::string& supplier_id, int64_t amount, const std::string& method, const Json& note = nullptr);

  Reply save_order(const Json& input) { return call("save_purchase_order", {{"input", input}}); }
  // Saves an order that must be accepted; the purchase id.
  std::string order(const std::string& supplier_id, const Json& lines, const std::string& status = "draft");
  static Json order_line(const std::string& product_id, const std::string& unit, int64_t qty, int64_t unit_cost);
  // The purchase as list_purchases (searched by its number) and get_purchase
  // send it; both must agree.
  Json purchase(const std::string& purchase_id);

  // The supplier as list_suppliers and get_supplier send it; both must agree.
  Json listed(const std::string& supplier_id);

  // A purchase row put in place as another computer's sync would; the id.
  std::string purchase_row(const std::string& supplier_id, const std::string& status,
                           const std::optional<std::string>& invoice_date,
                           const std::optional<std::string>& received_at, int64_t total);
  // A ledger row put in place; the id.
  std::string ledger_row(const std::string& supplier_id, const std::string& kind, int64_t amount,
                         const std::optional<std::string>& due_date = std::nullopt,
                         const std::optional<std::string>& note = std::nullopt,
                         const std::string& created_at = "2025-03-01T00:00:00.000Z");

  std::optional<std::string> text(const std::string& sql, const std::string& param = "");
  // Keys of a JSON object in order.
  static std::vector<std::string> keys(const Json& object);

  // Rows of every table a purchasing write touches, the stock on hand and
  // the document sequences, for "nothing was written".
  std::string footprint();
};

}  // namespace tillane::testing
