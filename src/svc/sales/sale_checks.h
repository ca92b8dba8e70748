// The first phase of completing a sale: every check and price of the bill,
// read afresh inside the sale's transaction. It decides and writes nothing;
// the first failing check ends the sale. The caller holds the database mutex
// and has opened the transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "db/connection.h"
#include "svc/sales/sale_input.h"

namespace tillane {

// What a sale needs of its customer, read straight from the customers table.
struct SaleCustomer {
  std::string id;
  std::string name;
  std::optional<std::string> allergies;
  bool credit_allowed = false;
  bool wholesale = false;  // price_tier exactly "wholesale"
};
// The active customer with this id, or none.
std::optional<SaleCustomer> read_sale_customer(db::Db& db, const std::string& id);

// One cart line, checked and priced.
struct PricedLine {
  std::string product_id;
  std::string display_name;  // name and strength
  std::string base_unit;
  std::string unit_name;     // the base unit on a weighed line
  std::optional<std::string> batch_id;
  std::optional<std::string> override_note;
  std::optional<std::string> serials;  // joined with ","
  int64_t unit_factor = 1;
  int64_t qty = 0;           // grams on a weighed line
  int64_t unit_price = 0;    // the price of `price_per` units
  int64_t price_per = 1;
  int64_t gross = 0;
  int64_t discount = 0;
  int64_t base_qty() const { return unit_factor * qty; }
  int64_t total() const { return gross - discount; }
};

// The whole bill as decided, with what its audit entries need.
struct SalePlan {
  std::string today;  // local date for the batch choice
  std::optional<SaleCustomer> customer;
  std::vector<PricedLine> lines;
  int64_t subtotal = 0;
  int64_t line_discount = 0;
  int64_t bill_discount = 0;
  int64_t rounding = 0;
  int64_t total = 0;
  std::vector<std::string> price_notes;
  std::vector<std::string> allergy_notes;
  std::vector<std::string> controlled_notes;
  std::vector<std::string> managers;  // who approved discounts and prices
  bool discount_step_ran = false;
  std::optional<std::string> allergy_approver;
  std::optional<std::string> controlled_approver;
};

// Checks and prices the bill after the `sell` check and the empty-cart test.
SalePlan check_and_price_sale(AppState& state, db::Db& db, const Session& session, const SaleInput& in);

}  // namespace tillane
