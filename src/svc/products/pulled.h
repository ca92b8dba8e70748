// The products that rows pulled from the cloud touched, handed from the
// connection that applies a page to the in-memory copies other connections
// keep (the catalogue index, the dashboard's stock copy). The pull's writes
// are muted and leave no change rows, so without this those copies could only
// read everything again after each sync pass.
//
// A page notes each row before it is applied; the products are published
// when the page's guard ends, after its transaction committed or rolled
// back. While a page is in flight a reader cannot tell whether the commit it
// sees is that page's, so it keeps its copy as it is and looks again later.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// The products published after `serial`, for a reader that last looked at it.
struct PulledSince {
  bool settled = true;   // no page in flight
  bool complete = true;  // every product of the pages since is named
  uint64_t serial = 0;   // what to pass next time
  std::vector<std::string> ids;
};

// The names pages published, read by serial: one log per kind of copy (the
// products here, the bills beside the sales copy). The oldest names are
// dropped past a limit; a reader further behind reads everything.
class PulledLog {
 public:
  // A page is in flight until it publishes.
  void begin();
  // Publishes the page's names; `unknown`: it touched some it can't name.
  void publish(std::vector<std::string> ids, bool unknown);
  PulledSince since(uint64_t serial);
  uint64_t serial_now();

 private:
  std::mutex mu_;
  uint64_t serial_ = 0;           // of the last published name
  uint64_t oldest_ = 1;           // the serial of names_[0]
  std::deque<std::string> names_;  // an empty name stands for "everything"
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

 private:
  std::vector<std::string> ids_;
  bool unknown_ = false;
};

PulledSince pulled_products_since(uint64_t serial);
// The serial a fresh copy starts from.
uint64_t pulled_serial_now();

}  // namespace tillane
