#include "schema_probe.h"

namespace tillane::testing {

std::vector<std::string> object_names(db::Db& db, const std::string& type) {
  auto st = db.prepare(R"sql(
    SELECT name FROM sqlite_master
    WHERE type = ?1 AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
    ORDER BY name)sql");
  st.bind(1, type);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> column_lines(db::Db& db, const std::string& table) {
  auto st = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  st.bind(1, table);
  std::vector<std::string> out;
  while (st.step()) {
    std::string line = st.text(0) + " " + st.text(1);
    if (st.i64(2)) line += " NOT NULL";
    if (auto d = st.opt_text(3)) line += " DEFAULT " + *d;
    if (st.i64(4)) line += " PK";
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> queued(db::Db& db) {
  auto st = db.prepare("SELECT tbl || '|' || row_key || '|' || op FROM sync_changes ORDER BY seq");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace tillane::testing
