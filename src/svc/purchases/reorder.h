// Reorder suggestions: the active products whose sellable stock is below
// their minimum or at or below their reorder level, with a quantity in their
// largest pack that refills to the reorder level plus about a week of sales;
// and turning the quantities the user settled on into one draft order per
// usual supplier. The caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct ReorderSuggestion {
  std::string product_id;
  std::string name;  // with the strength, when it has one
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  int64_t sellable = 0;
  int64_t min_stock = 0;
  int64_t reorder_level = 0;
  int64_t sold30 = 0;
  std::string base_unit;
  std::string order_unit;
  int64_t order_factor = 1;
  int64_t suggested = 1;   // order units, at least 1
  int64_t last_cost = 0;   // paisa per order unit
};

struct ReorderPick {
  std::string product_id;
  int64_t qty = 0;  // order units; 0 or less is skipped
};

// At most 1,000 rows: products without a usual supplier first, then by
// supplier name, product name and id. Which products are low comes from a
// copy of the products' levels and the batches' stock that the connection
// keeps and brings up to date at each call (read in full at the first call
// and when it can't tell what another connection changed); inside an open
// transaction, from the tables.
std::vector<ReorderSuggestion> reorder_suggestion_rows(db::Db& db);
// The same rows read from the tables alone, the products through the product
// read model in full.
std::vector<ReorderSuggestion> reorder_suggestion_rows_from_tables(db::Db& db);
// How often this process read the copy in full; for tests.
int64_t reorder_copy_reads();

Json reorder_suggestion_json(const ReorderSuggestion& r);
Json reorder_suggestions_json(const std::vector<ReorderSuggestion>& rows);

// Reads the `picks` list; throws DecodeError on a bad shape.
std::vector<ReorderPick> decode_reorder_picks(const Json& v);

// Matches the picks against the list as it is now and saves one draft order
// per supplier, in ascending supplier id, all in one transaction; returns
// their ids. Picks of products no longer listed are dropped.
std::vector<std::string> create_reorder_orders(db::Db& db, const Session& session, const std::string& device_id,
                                               const std::vector<ReorderPick>& picks);

}  // namespace tillane
