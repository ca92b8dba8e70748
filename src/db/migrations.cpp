#include "db/migrations.h"

#include <sqlite3.h>

#include <string>

namespace tillane::db {

int64_t user_version(Db& db) {
  auto st = db.prepare("PRAGMA user_version");
  if (!st.step()) throw AppError::no_rows();
  return st.i64(0);
}

void run_migrations_to(Db& db, int version) {
  int64_t v = user_version(db);
  auto scripts = schema_scripts();
  for (int k = 1; k <= version && k <= static_cast<int>(scripts.size()); ++k) {
    if (k - 1 < v) continue;
    std::string batch = "BEGIN;\n";
    batch += scripts[k - 1];
    batch += "\nPRAGMA user_version = " + std::to_string(k) + ";\nCOMMIT;";
    try {
      db.exec(batch);
    } catch (const AppError&) {
      // The batch stopped inside its own transaction: discard it.
      if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

void run_migrations(Db& db) { run_migrations_to(db, kSchemaVersion); }

}  // namespace tillane::db
