// The sales report's figures from an in-memory copy of every bill's time,
// status, total, cost and discounts, its lines (product, total, cost, base
// quantity) and its payments, so that a month or a year of sales is summed
// without reading a million lines under the database lock.
//
// The copy belongs to one connection, is read in full at its first use, and
// writes nothing. For a database file that read runs on a thread and a
// connection of its own, in one read transaction, and is handed over when
// done; until then the report reads the tables. It follows the connection's own writes through the change
// queue (sync_changes rows of sales, sale lines and payments) and other
// connections' commits (PRAGMA data_version: the sync worker's pulled rows
// leave no change rows) through the bills and products the pulled pages name
// (PulledBills, PulledProducts) and the rows added since it last looked: new
// bills, lines and payments, and the bills that new stock movements name. It
// reads everything again at least every half hour (in the background too,
// the old copy serving meanwhile), after a restore (the schema cookie),
// after a long run of changes, and when change rows went that the upload's
// log of deleted rows does not name (db/change_queue.h). Inside an open
// transaction it is not used. The first read of a big shop takes seconds and
// holds every line in memory (about 40 bytes a line).
//
// The figures come out exactly as the report's statements would make them:
// the bills in created_at order, each product's lines in the order the
// report reads them, products visited as the category look-up visits them,
// so that real sums round the same way and equal amounts keep their order.
// Beside the bills it holds the sale movements of the last two months for
// the movement report (about 100 bytes each).
// The caller holds the connection's mutex; the copy is one of the
// connection's caches and dies with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "db/connection.h"
#include "svc/reports/report_queries.h"

namespace tillane {

// A period's sale lines summed per product.
struct ProductSales {
  int64_t sales = 0, qty = 0;
  double profit = 0;
};

// Past this many bills a period's lines and payments are read by one pass
// over those tables rather than bill by bill; the order of the lines follows.
inline constexpr int64_t kLinesScanFrom = 40000;
// Past this many products the categories are read in one pass over the products.
inline constexpr size_t kCategoryScanFrom = 2000;

struct CopiedSales {
  int64_t bills = 0, sales = 0, discounts = 0;
  double cost = 0;
  struct Day {
    std::string date;
    int64_t sales = 0;
    double profit = 0;
  };
  std::vector<Day> daily;             // ascending by date
  // Each product with lines and a row, with its category (a view into the
  // copy, valid while the connection stays locked), in the order the
  // category look-up of the tables visits them.
  struct Product {
    std::string_view category;
    ProductSales sums;
  };
  std::vector<Product> by_product;
  struct Method {
    std::string method;
    int64_t amount = 0;
  };
  std::vector<Method> by_method;      // descending by amount
};

// The completed bills of an exact range (two local midnights) from the
// copy; none inside a transaction or for a range of other texts.
std::optional<CopiedSales> copied_sales(db::Db& db, const DayRange& range);

// The lines of completed bills made at or after `since` (a created_at text
// compared as text), summed per product in the order the products first
// appear when the bills are read in created_at order, each bill's lines in
// turn; the product is a view into the copy, valid while the connection
// stays locked. None inside a transaction.
struct SoldSince {
  std::string_view product;
  ProductSales sums;
};
std::optional<std::vector<SoldSince>> copied_lines_since(db::Db& db, const std::string& since);

// The stock movements of kind 'sale' made at or after `since60`, for each
// of `products` (ids, a product given twice counts at its first place):
// whether it has any, and minus their qty summed over those made at or after
// `since30`, added as the movement report's statement reads the rows (a sum
// that leaves 64 bits fails alike). Timestamps compare as text. The copy
// holds the movements of the last 62 days (stock movements are only ever
// added, and caught up by rowid); none inside a transaction or for a
// `since60` before what it holds.
struct SoldRecently {
  bool any = false;
  int64_t sold30 = 0;
};
std::optional<std::vector<SoldRecently>> copied_sale_movements(db::Db& db, const std::string& since30,
                                                               const std::string& since60,
                                                               const std::vector<const std::string*>& products);

// How often this process read the copy in full; for tests.
int64_t sales_copy_rebuilds();

// For tests: while held, a background read waits inside its read
// transaction, after it noted where the tables stood.
void hold_sales_copy_reads(bool hold);
int sales_copy_reads_held();  // the reads waiting so
// For tests: whether the connection's background read is running, and a
// wait for it to end (the next use hands its copy over).
bool sales_copy_reading(db::Db& db);
void wait_for_sales_copy(db::Db& db);

// The bills that rows pulled from the cloud touched (sales, their lines and
// payments), handed from the connection that applies a page to the copies
// of the others, as PulledProducts does for products: the pull's writes leave
// no change rows, and a bill changed in place adds no row. Declare it before
// the page's transaction; the bills are published when it ends.
class PulledBills {
 public:
  PulledBills();
  ~PulledBills();
  PulledBills(const PulledBills&) = delete;
  PulledBills& operator=(const PulledBills&) = delete;

  // A row of `tbl` with its key, before it is written or deleted; `row` is
  // the pulled record of an upsert, null for a delete.
  void note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row);

 private:
  std::vector<std::string> ids_;
  bool unknown_ = false;
};

}  // namespace tillane
