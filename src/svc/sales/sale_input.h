// The records the till sends to complete a sale: the cart lines, an optional
// bill discount, the payments and up to two on-the-spot approvals. Plain
// values decoded by the strict JSON reader; they only carry what the cashier
// chose, every price and stock figure is read again by the sale service.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "svc/setup/approvals.h"

namespace tillane {

struct SaleLineInput {
  std::string product_id;
  std::string unit_name;
  int64_t qty = 0;
  std::optional<std::string> batch_id;   // batch to take stock from first
  double discount_pct = 0;               // absent = 0; null is refused
  std::optional<int64_t> unit_price;     // a price typed at the till
  std::optional<std::string> override_note;
  std::optional<int64_t> weight_g;       // weighed goods
  std::vector<std::string> serials;      // absent = empty; null is refused
};

struct BillDiscount {
  std::string kind;  // "pct": value is a percent; anything else: paisa
  double value = 0;
  std::optional<std::string> reason;
};

struct PaymentInput {
  std::string method;
  int64_t amount = 0;
  std::optional<int64_t> tendered;
  std::optional<std::string> reference;
};

struct SaleInput {
  std::optional<std::string> customer_id;
  std::vector<SaleLineInput> lines;
  std::optional<BillDiscount> bill_discount;
  std::vector<PaymentInput> payments;
  std::optional<std::string> prescription_id;
  std::optional<std::string> rx_note;
  std::optional<Approval> approval;             // a manager's
  std::optional<Approval> controlled_approval;  // a pharmacist's
  std::optional<int64_t> expected_total;
};

// Each reader takes an object (unknown keys ignored) or an array of the
// values in declared order; a bad shape throws DecodeError naming the key.
SaleLineInput decode_sale_line_input(const Json& v);
BillDiscount decode_bill_discount(const Json& v);
PaymentInput decode_payment_input(const Json& v);
SaleInput decode_sale_input(const Json& v);

}  // namespace tillane
