// The dashboard's stock figures (expired batches, batches expiring soon, low
// and out-of-stock counts, stock value, active products) from an in-memory
// copy of every batch's stock, cost and expiry and every product's name,
// flag and minimum, so that a dashboard read every minute does not scan the
// batch and product tables under the database lock.
//
// The copy belongs to one connection and writes nothing. For a database
// file it is read in full on a thread and a connection of its own, in one
// read transaction, and handed over at a later call; until then the figures
// are read from the tables (the same figures, summed in the same order) and
// the reports that take the stock from the copy get none. It follows that
// connection's own writes through the change queue (sync_changes rows of
// products and batches added since it last looked, which every local write
// adds in its transaction). After a commit by another connection (PRAGMA
// data_version: the sync worker, whose rows leave no change rows) it reads
// the products the pull named and the batches named by the stock movements
// added since, and everything at least every half hour (in the background,
// the old copy serving meanwhile). Change rows that the upload removed
// before the copy saw them are named by the log of deleted rows
// (db/change_queue.h); rows deleted by another program make it read
// everything again the same way. A restored copy (the schema cookie) or a
// long run of changes makes it read everything again. Inside an open
// transaction it is not used. The first read of a big shop takes seconds.
// The caller holds the connection's mutex; the copy and its background read
// live in the connection's caches (db/connection_caches.h) and go when the
// connection closes, which stops the read and waits for its thread.
#pragma once
#include <chrono>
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

// The dates the dashboard asks the figures for at a time: the local date,
// and the date 30 days on, to which batches count as expiring soon.
struct StockWindow {
  std::string today, d30;
};
StockWindow stock_window(std::chrono::system_clock::time_point t);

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
// inside an open transaction or while the copy is being read, where the
// caller reads the tables.
std::optional<std::vector<ActiveProductStock>> active_product_stock(db::Db& db, const std::string& today);

// How often this process read the copy in full; for tests.
int64_t stock_summary_rebuilds();

// Starts the full read of the copy of a file's connection in the background,
// as the program does at start-up, unless it is read or being read; nothing
// for a database in memory or inside a transaction. A background read works
// out the figures of the window of its time as well, so that the first
// dashboard after it finds them made.
void start_stock_copy(db::Db& db);

// For tests: while held, a background read waits inside its read
// transaction, after it noted where the tables stood.
void hold_stock_copy_reads(bool hold);
int stock_copy_reads_held();  // the reads waiting so
// For tests: whether the connection's background read is running, and a
// wait for it to end (the next use hands its copy over).
bool stock_copy_reading(db::Db& db);
void wait_for_stock_copy(db::Db& db);

}  // namespace tillane
