// The few core tables the helpers write, made when the schema does not
// have them yet (settings, audit_log with its guards, error_log).
#pragma once
#include "db/connection.h"
#include "support/fixture.h"

namespace tillane::testing {

inline db::Db core_db() {
  db::Db db = fresh_db();
  db.exec(R"sql(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS audit_log (
  id TEXT PRIMARY KEY, user_id TEXT, user_name TEXT, action TEXT NOT NULL, entity TEXT,
  entity_id TEXT, summary TEXT NOT NULL, details TEXT, device_id TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN SELECT RAISE(ABORT, 'audit log is append-only'); END;
CREATE TRIGGER IF NOT EXISTS audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN SELECT RAISE(ABORT, 'audit log is append-only'); END;
CREATE TABLE IF NOT EXISTS error_log (
  id TEXT PRIMARY KEY, source TEXT NOT NULL, message TEXT NOT NULL, detail TEXT,
  app_version TEXT NOT NULL, device_id TEXT NOT NULL, created_at TEXT NOT NULL);
)sql");
  return db;
}

inline bool has_table(db::Db& db, const char* name) {
  return db.one_i64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name) > 0;
}

}  // namespace tillane::testing
