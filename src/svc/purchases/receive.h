// Receiving stock: a supplier's bill taken into stock, cost and debt in one
// transaction. It records the purchase (a new GRN or the order being
// received), puts each line into a batch through the stock ledger at a cost
// that spreads the bill discount and the free units, changes selling prices
// where asked and allowed, books the bill (and a payment on delivery) on the
// supplier's account, and for cash the money out of the drawer. The caller
// holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct ReceiveLine {
  std::string product_id;
  std::string unit_name;
  std::optional<int64_t> qty_ordered;
  int64_t qty = 0;    // units received and paid for
  int64_t bonus = 0;  // free units
  std::optional<std::string> batch_no;
  std::optional<std::string> mfg_date;
  std::optional<std::string> exp_date;
  int64_t unit_cost = 0;  // paisa per unit, before the bill discount
  std::optional<int64_t> sale_price;
};

struct ReceiveInput {
  std::optional<std::string> purchase_id;  // the order being received, if any
  std::string supplier_id;
  std::string supplier_invoice_no;
  std::string invoice_date;
  double discount_pct = 0;
  std::optional<std::string> paid_now;  // none: on the supplier's account
  std::vector<ReceiveLine> lines;
};

// Reads the `input` record; throws DecodeError on a bad shape.
ReceiveInput decode_receive_input(const Json& v);

// Checks `receive_purchases` and the bill, then writes it whole in one
// transaction (a savepoint inside a caller's) or nothing; returns the id of
// the received purchase.
std::string receive_purchase(db::Db& db, const Session& session, const std::string& device_id,
                             const ReceiveInput& input);

}  // namespace tillane
