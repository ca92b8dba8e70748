#include "db/extra_indexes.h"

#include <set>
#include <string>

#include "db/migrations.h"

namespace tillane::db {

namespace {
constexpr std::string_view kScript =
#include "db/extra_indexes.sql.inc"
    ;
}  // namespace

std::string_view extra_indexes_script() { return kScript; }

void ensure_extra_indexes(Db& db) {
  if (user_version(db) != kSchemaVersion) return;
  db.exec(kScript);
  // Tables whose extra index the planner has no figures for: just made, or
  // made by a run that stopped before measuring. An empty table has none
  // either way and is cheap to measure.
  bool have_stats = db.opt_i64("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'").has_value();
  std::set<std::string> tables;
  {
    std::string sql =
        "SELECT m.tbl_name FROM sqlite_master m WHERE m.type = 'index' AND instr(?1, 'EXISTS ' || m.name || ' ON ') > 0";
    if (have_stats) sql += " AND NOT EXISTS (SELECT 1 FROM sqlite_stat1 s WHERE s.idx = m.name)";
    auto st = db.prepare(sql);
    st.bind(1, std::string(kScript));
    while (st.step()) tables.insert(st.text(0));
  }
  if (tables.empty()) return;
  // A sample per index is enough for the planner and keeps this short on a big file.
  db.exec("PRAGMA analysis_limit = 1000;");
  for (const auto& t : tables) db.exec("ANALYZE \"" + t + "\";");
  db.exec("PRAGMA analysis_limit = 0; PRAGMA optimize;");
}

}  // namespace tillane::db
