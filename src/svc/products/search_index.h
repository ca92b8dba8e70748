// The catalogue index: a per-connection, in-memory copy of what the search
// and the inventory list filter and rank on (search texts, barcodes, flags,
// sellable stock, tab membership, stock value, and which products' texts
// hold each hashed run of three bytes), so that a keystroke does not scan
// every product and its batches with LIKE patterns and subqueries.
//
// It is not part of the schema and writes nothing. It owns the connection's
// SQLite update hook, which notes every products, units, pharmacy and batch
// row the connection writes; the next read outside a transaction reads the
// products of those rows again (a rolled-back write just costs a re-read).
// A restore changes the schema cookie and makes the next read rebuild it, and
// so does a new local day. Another connection's commit changes PRAGMA
// data_version: the sync worker's pages are muted and name the products they
// touched (svc/products/pulled.h), with those products' rows as the page
// committed and folded them, which are taken in without a read or a fold
// (or read again where a page could not hand them over); a commit that moved
// the change queue further than this connection's own writes did came from
// another program and makes the next read rebuild the index. Inside an open transaction it
// is not used at all, so it never holds uncommitted data. The caller holds
// the connection's mutex; the index lives in the connection's caches
// (db/connection_caches.h) and goes when the connection closes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "svc/products/read_model.h"

namespace tillane {

struct TabCounts {
  int64_t all = 0, low = 0, out = 0, expiring = 0, rx = 0, controlled = 0;
  double stock_value = 0;
};

// Ids of the search's answer in rank order, or none when the index can't serve.
std::optional<std::vector<std::string>> catalogue_search(db::Db& db, const std::string& trimmed, int64_t limit);

struct CataloguePage {
  std::vector<std::string> ids;
  TabCounts counts;
};
// One inventory page in name order with the tab counts, or none when the index can't serve.
std::optional<CataloguePage> catalogue_list(db::Db& db, const std::string& trimmed_q, const std::string& tab,
                                            const std::optional<std::string>& category, int64_t limit,
                                            int64_t offset, const std::string& cutoff);

// The active weighed product whose sku or barcode is one of the codes; the
// outer none when the index can't serve.
std::optional<std::optional<std::string>> catalogue_weighed_product(db::Db& db, const std::string& code,
                                                                    const std::string& short_code);

// Products by id through the read model, in the order of `ids`.
std::vector<Product> load_products_in_order(db::Db& db, const std::vector<std::string>& ids, bool with_batches);

struct FoldedProduct;

// One product's rows as the index reads them: its product and pharmacy
// columns, its batches and its units. A pulled page reads them on its own
// connection before it commits and hands them to every connection's index.
struct CatalogueRows {
  struct Value {
    bool null = true;
    int64_t i = 0;
    std::string s;
  };
  struct Batch {
    int64_t rowid = 0, qty = 0;
    std::optional<std::string> exp;
    double cost = 0;
  };
  struct Unit {
    int64_t rowid = 0;
    std::optional<std::string> barcode;
  };
  // The parts read: a page reads only those its rows touched, and an index
  // keeps the others as it has them.
  enum Part : uint8_t { kProduct = 1, kStock = 2, kUnits = 4, kAll = 7 };
  std::string id;
  uint8_t parts = kAll;
  std::vector<Value> product;  // empty when there is no product row
  std::vector<Batch> batches;
  std::vector<Unit> units;
  // The product part folded as every index keeps it, where a page folded it.
  std::shared_ptr<const FoldedProduct> folded;
};

// The rows of the products `ids` (sorted, no repeats), in that order, each
// with the parts beside it (all of them when `parts` is empty); three
// statements whatever the number of products.
std::vector<CatalogueRows> read_catalogue_rows(db::Db& db, const std::vector<std::string>& ids,
                                               const std::vector<uint8_t>& parts = {});

// Folds the product part once, on the page's thread, so that each index
// that takes the rows in only copies it.
void fold_catalogue_rows(CatalogueRows& rows);

// How often this process rebuilt an index in full; for tests.
int64_t catalogue_rebuild_count();

}  // namespace tillane
