// The people index: a per-connection, in-memory copy of what the customer
// search and the prescription search match and order on (customers' names,
// phone keys, active flags and latest bills; prescriptions' numbers,
// customers, doctors, statuses, dates and the products of their lines, with
// the names of those doctors and products), so that a keystroke does not run
// LIKE over every customer, prescription and product row. Its answers are the
// ids the statements of those searches would give; the callers read the rows.
//
// It writes nothing to the database. On first use it puts temporary triggers
// on this connection (they see only its own writes, muted ones too) that note
// the keys of the rows it writes, and count its change rows in a temporary
// table (so a rollback takes the count back too); the next read outside a
// transaction reads those rows again. Another connection's commit
// changes PRAGMA data_version: the sync worker's pages are muted and name
// their rows (PulledPeople here, PulledProducts for product names), which
// are read again; a commit that moved the change queue further than this
// connection's own change rows came from another program and makes the next
// read rebuild the index, as does a restore (the schema cookie). Inside an
// open transaction, or while a pulled page is in flight, it does not answer
// and the callers run their statements. The caller holds the connection's
// mutex; the index lives in the connection's caches and goes with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// The ids of the active customers whose name is LIKE %term% or whose phone
// key holds `digits` (every active customer for an empty term), those with
// the latest bill of any status first, then those who never bought, ties by
// id; at most `limit`. None when the index can't answer now.
std::optional<std::vector<std::string>> indexed_customer_search(db::Db& db, const std::string& term,
                                                                const std::string& digits, size_t limit);

// The ids of the prescriptions (only active ones with `active_only`) of an
// existing customer whose customer's, doctor's or a line's product's name,
// or whose number, is LIKE %term%, newest written first (date_written, then
// created_at, both descending; ties by rowid); at most `limit`. None when the
// index can't answer now. `term` is not empty.
std::optional<std::vector<std::string>> indexed_prescription_search(db::Db& db, const std::string& term,
                                                                    bool active_only, size_t limit);

// Lives across one pulled page's transaction, beside PulledProducts: names
// the customers, doctors, prescriptions and lines the page touched, and the
// customers of its bills before and after, for the other connections' indexes.
class PulledPeople {
 public:
  PulledPeople();
  ~PulledPeople();
  PulledPeople(const PulledPeople&) = delete;
  PulledPeople& operator=(const PulledPeople&) = delete;

  // A row of `tbl` with its key, before it is written or deleted; `row` is
  // the pulled record of an upsert, null for a delete.
  void note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row);

 private:
  std::vector<std::string> names_;
  bool unknown_ = false;
};

// How often this process built a people index in full; for tests.
int64_t people_index_rebuild_count();

}  // namespace tillane
