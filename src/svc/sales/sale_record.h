// The sale record: one stored bill as every bill screen, the return dialog and
// the receipt read it. load_sale_detail builds it fresh from the database on
// the caller's connection (the caller holds the database mutex); nothing is
// kept between calls. sale_json writes it with its keys in a fixed order.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct SaleLineBatch {
  std::string batch_id;
  std::string batch_no;
  std::optional<std::string> exp_date;
  int64_t qty_base = 0;
  int64_t returned_base = 0;  // returned from this line into this batch
};

struct SaleDetailLine {
  std::string id;
  std::string product_id;
  std::string name;
  std::optional<std::string> strength;
  std::string base_unit;
  std::string unit_name;
  int64_t unit_factor = 1;
  int64_t qty = 0;  // grams for a weighed line
  int64_t unit_price = 0;  // the price of `price_per` units
  int64_t discount = 0;
  int64_t total = 0;
  bool cold_chain = false;
  std::vector<SaleLineBatch> batches;  // earliest expiry first
  int64_t returned_base = 0;
  int64_t price_per = 1;  // 1000 for goods priced per kilogram
  std::optional<std::string> serials;  // comma-separated
  std::optional<std::string> warranty_until;  // YYYY-MM-DD
  std::optional<Json> attributes;
};

struct SalePayment {
  std::string method;
  int64_t amount = 0;
  std::optional<int64_t> tendered;
  std::optional<std::string> reference;
};

struct SaleDetail {
  std::string id;
  std::string invoice_no;
  std::string created_at;
  std::string status;
  std::optional<std::string> customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<int64_t> customer_balance;  // the account balance now
  std::string user_name;
  int64_t subtotal = 0;
  int64_t line_discount = 0;
  int64_t bill_discount = 0;
  int64_t rounding = 0;
  int64_t total = 0;
  std::optional<double> cost_total;  // none unless the session may view_profit
  std::optional<std::string> prescription_id;
  std::optional<std::string> prescription_number;
  std::optional<std::string> rx_note;
  std::optional<std::string> approved_by;
  std::vector<SaleDetailLine> lines;  // in stored order
  std::vector<SalePayment> payments;  // in stored order
  int64_t returns_total = 0;
  int64_t change = 0;  // Σ tendered − amount over cash payments with a tendered amount
};

// The bill whose id is `key`, or whose invoice number equals it ignoring
// ASCII case. Invalid "No bill found with number {key}." when none matches.
SaleDetail load_sale_detail(db::Db& db, std::string_view key, const Session& session);

// The record as the commands answer it, keys in order.
Json sale_json(const SaleDetail& d);

}  // namespace tillane
