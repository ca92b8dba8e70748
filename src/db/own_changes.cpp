#include "db/own_changes.h"

#include "errors/app_error.h"

namespace tillane::db {
namespace {

// A table dropped and made again (a restore's upgrade) takes the trigger
// along: the schema's version tells when to look.
struct Installed {
  int64_t schema_version = -1;
};

constexpr const char* kInstall = R"sql(
CREATE TEMP TABLE IF NOT EXISTS own_change_rows (n INTEGER NOT NULL);
INSERT INTO temp.own_change_rows SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM temp.own_change_rows);
CREATE TEMP TRIGGER IF NOT EXISTS own_change_rows AFTER INSERT ON main.sync_changes
BEGIN UPDATE own_change_rows SET n = n + 1; END;
)sql";

}  // namespace

int64_t own_change_rows(Db& db) {
  Installed& in = db.caches().get<Installed>();
  int64_t schema = db.cached_i64("PRAGMA main.schema_version");
  if (schema != in.schema_version) {
    if (db.in_transaction()) throw AppError::db("The change count is set up outside a transaction.");
    db.exec(kInstall);
    in.schema_version = schema;
  }
  return db.cached_i64("SELECT n FROM temp.own_change_rows");
}

}  // namespace tillane::db
