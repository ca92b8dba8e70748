// The dashboard's stock figures (expired batches, batches expiring soon, low
// and out-of-stock counts, stock value, active products) from an in-memory
// copy of every batch's stock, cost and expiry and every product's name,
// flag and minimum, so that a dashboard read every minute does not scan the
// batch and product tables under the database lock.
//
// The copy belongs to one connection and writes nothing. It follows that
// connection's own writes through the change queue (sync_changes rows of
// products and batches added since it last looked, which every local write
// adds in its transaction). After a commit by another connection (PRAGMA
// data_version: the sync worker, whose rows leave no change rows) it reads
// every product again and the batches named by the stock movements added
// since, and everything at least every half hour. A restored copy (the schema
// cookie) or a long run of changes makes it read everything again. Inside an
// open transaction it is not used.
// The caller holds the connection's mutex; the copy lives in the
// connection's caches (db/connection_caches.h) and goes when the connection
// closes.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include <string>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

inline constexpr size_t kExpiredNames = 4;
inline constexpr size_t kExpiredRows = 20;

struct StockFigures {
  // {name, batchNo, value} by expiry date: the first rows, up to the one that
  // brings in the kExpiredNames-th product name (at most kExpiredRows), as
  // the dashboard names that many; expired_count counts them all.
  Json expired = Json::array();
  int64_t expired_count = 0;
  int64_t d30_count = 0;
  double d30_value = 0;
  int64_t low_count = 0, out_count = 0;
  double stock_value = 0;
  int64_t products = 0;
};

// Batches with stock of active products: expired before `today`, expiring
// from `today` to `d30`; usable stock (unexpired) against each active
// product's minimum; the unexpired stock of every product at cost.
StockFigures stock_figures(db::Db& db, const std::string& today, const std::string& d30);

// An active product's stock summed over its batches in table order.
struct ActiveProductStock {
  int64_t rowid = 0;
  // The copy's own texts, good until the copy is next read.
  const std::string *id, *name, *base_unit, *category;
  // Every batch, expired or not, whatever its stock.
  int64_t stock = 0;
  double value = 0;
  // Batches with stock on hand: at cost, and of those expired before `today`.
  bool has_held = false;
  int64_t held = 0;
  double held_value = 0, held_expired = 0;
  // A sum left 64 bits.
  bool stock_overflow = false, held_overflow = false;
};

// The active products in table order with their stock, from the copy; none
// inside an open transaction, where the caller reads the tables.
std::optional<std::vector<ActiveProductStock>> active_product_stock(db::Db& db, const std::string& today);

// How often this process read the copy in full; for tests.
int64_t stock_summary_rebuilds();

}  // namespace tillane
