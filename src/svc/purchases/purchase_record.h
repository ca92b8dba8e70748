// Purchases as the interface reads them: the purchase list (open orders
// first) and one purchase with its lines. A purchase is one record from
// draft order to received bill. Plain reads over the caller's connection;
// the caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct PurchaseRow {
  std::string id;
  std::string number;
  std::string supplier_id;
  std::string supplier_name;
  std::optional<std::string> supplier_invoice_no;
  std::string status;
  std::optional<std::string> order_date;
  std::optional<std::string> expected_date;
  std::optional<std::string> invoice_date;
  std::optional<std::string> received_at;
  int64_t total = 0;  // the stored total once received, else the lines' ordered amount
  int64_t line_count = 0;
  std::string created_at;
};

// "orders" lists drafts and sent orders, "received" the received bills, any
// other status (or none) everything not cancelled; `q` searches the number,
// the supplier's name and the supplier's invoice number; `supplier_id` keeps
// that supplier's purchases only. At most 500 rows.
std::vector<PurchaseRow> list_purchases(db::Db& db, const std::optional<std::string>& status,
                                        const std::optional<std::string>& q,
                                        const std::optional<std::string>& supplier_id = std::nullopt);

// {purchase, notes, subtotal, discount, termsDays, lines} of any purchase,
// cancelled ones included; Db "Query returned no rows" when missing.
Json get_purchase(db::Db& db, const std::string& id);

Json purchase_row_json(const PurchaseRow& p);
Json purchase_rows_json(const std::vector<PurchaseRow>& list);

}  // namespace tillane
