// The result of an import run and the per-row importer both runs share:
// the products and customers branches each take rows one at a time on the
// caller's locked connection, so the run can hand the connection back
// between batches of rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"
#include "svc/import/import_table.h"

namespace tillane {

struct ImportRowError {
  int64_t row = 0;  // position in the table plus 1: the header row is row 1
  std::string name;
  std::string message;
};

struct ImportResult {
  int64_t created = 0;
  int64_t updated = 0;
  int64_t skipped = 0;
  std::vector<ImportRowError> errors;
};

Json import_result_json(const ImportResult& r);

// One run of one kind. `begin_batch` runs once the connection is taken for
// a batch of rows; `row` imports table row `index` (1 for the first data
// row) and adds its outcome to the result; a failure it throws ends the run.
// `finish` writes the summary audit entry.
class RowImporter {
 public:
  virtual ~RowImporter() = default;
  virtual void begin_batch(db::Db&) {}
  virtual void row(db::Db& db, const ImportRow& row, size_t index, ImportResult& out) = 0;
  virtual void finish(db::Db& db, const ImportResult& out) = 0;
};

}  // namespace tillane
