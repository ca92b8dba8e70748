// The products that rows pulled from the cloud touched, handed from the
// connection that applies a page to the in-memory copies other connections
// keep (the catalogue index, the dashboard's stock copy). The pull's writes
// are muted and leave no change rows, so without this those copies could only
// read everything again after each sync pass.
//
// A page notes each row before it is applied; the products are published
// when the page's guard ends, after its transaction committed or rolled
// back. A page committed through its guard also hands over the products'
// rows as the catalogue index reads them (svc/products/search_index.h), read
// inside its transaction and folded after it, so that no index reads or
// folds them again. While a page is
// in flight a reader cannot tell whether the commit it sees is that page's,
// so it keeps its copy as it is and looks again later. The log is guarded by
// its own mutex; a guard belongs to the thread that applies its page.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct CatalogueRows;

// The products published after `serial`, for a reader that last looked at it.
struct PulledSince {
  bool settled = true;   // no page in flight
  bool complete = true;  // every product of the pages since is named
  uint64_t serial = 0;   // what to pass next time
  std::vector<std::string> ids;
  // Asked for with the rows: empty, or beside each id its rows as its page
  // committed them (null where the page handed none over); an id with rows
  // is left empty, the rows hold it.
  std::vector<std::shared_ptr<const CatalogueRows>> rows;
};

// The names pages published, read by serial: one log per kind of copy (the
// products here, the bills beside the sales copy). The oldest names are
// dropped past a limit; a reader further behind reads everything.
class PulledLog {
 public:
  // A page is in flight until it publishes.
  void begin();
  // Publishes the page's names; `unknown`: it touched some it can't name.
  // `rows`: empty, or the rows of each name.
  void publish(std::vector<std::string> ids, bool unknown,
               std::vector<std::shared_ptr<const CatalogueRows>> rows = {});
  PulledSince since(uint64_t serial, bool with_rows = false);
  uint64_t serial_now();

 private:
  std::mutex mu_;
  uint64_t serial_ = 0;           // of the last published name
  uint64_t oldest_ = 1;           // the serial of names_[0]
  std::deque<std::string> names_;  // an empty name stands for "everything"
  // Beside names_; only the newest few keep their rows, the readers read
  // the others themselves.
  std::deque<std::shared_ptr<const CatalogueRows>> rows_;
  uint64_t rows_from_ = 1;  // the serial of the oldest rows kept
  int in_flight_ = 0;
};

// Lives across one page's transaction; declare it before the transaction.
class PulledProducts {
 public:
  PulledProducts();
  ~PulledProducts();
  PulledProducts(const PulledProducts&) = delete;
  PulledProducts& operator=(const PulledProducts&) = delete;

  // A row of `tbl` with its key, before it is written or deleted; `row` is
  // the pulled record of an upsert, null for a delete.
  void note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row);
  // The page touched products it can't name: the readers read everything.
  void note_unknown() { unknown_ = true; }
  // Reads the noted products' rows inside the page's transaction, commits
  // it and folds them; the rows are handed over with the names. Where they
  // can't be read the names go alone.
  void commit(db::Db& db, db::Tx& tx);

 private:
  std::vector<std::string> ids_;
  std::vector<uint8_t> parts_;  // beside ids_: the parts of the product its row touched
  bool unknown_ = false;
  std::vector<std::shared_ptr<const CatalogueRows>> rows_;  // beside ids_, once committed
};

PulledSince pulled_products_since(uint64_t serial, bool with_rows = false);
// The serial a fresh copy starts from.
uint64_t pulled_serial_now();

}  // namespace tillane
