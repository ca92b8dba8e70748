// Purchase orders: saving a draft or sent order (new, or an open one saved
// again with a fresh set of lines), cancelling an open order, and the look-up
// of a product's unit by name that orders and receiving share. Orders move
// neither stock nor the supplier's account. The caller holds the database
// mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct OrderLine {
  std::string product_id;
  std::string unit_name;
  int64_t qty = 0;        // lines of 0 or less are dropped
  int64_t unit_cost = 0;  // paisa per unit; stored as 0 when negative
};

struct OrderInput {
  std::optional<std::string> id;  // none: a new order
  std::string supplier_id;
  std::optional<std::string> expected_date;
  std::optional<std::string> notes;
  std::string status;  // exactly "ordered" sends it; anything else keeps a draft
  std::vector<OrderLine> lines;
};

// Reads the `input` record; throws DecodeError on a bad shape.
OrderInput decode_order_input(const Json& v);

// Checks `receive_purchases` and the lines, then writes the order, its lines
// and the audit entry in one transaction (a savepoint inside a caller's);
// returns the purchase id. A received or cancelled purchase is refused with
// "This order is already closed.".
std::string save_purchase_order_tx(db::Db& db, const Session& session, const std::string& device_id,
                                   const OrderInput& input);

// Cancels an open order and writes the audit entry, both in one transaction.
// The caller has checked `receive_purchases`. Anything but an open order is
// refused with "Only open orders can be cancelled.".
void cancel_purchase(db::Db& db, const Session& session, const std::string& device_id, const std::string& id);

// Base units in the product's unit of that exact name; Invalid "Unit … is
// not set up for one of the products." when it has none.
int64_t purchase_unit_factor(db::Db& db, const std::string& product_id, const std::string& unit_name);

}  // namespace tillane
