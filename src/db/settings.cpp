#include "db/settings.h"

namespace tillane {

std::optional<std::string> get_setting(db::Db& db, std::string_view key) {
  auto& st = db.cached("SELECT value FROM settings WHERE key = ?1");
  st.bind(1, key);
  std::optional<std::string> value;
  if (st.step()) value = st.text(0);
  st.reset();  // no read left open behind the caller
  return value;
}

std::string get_setting_or(db::Db& db, std::string_view key, std::string_view def) {
  try {
    if (auto v = get_setting(db, key)) return *v;
  } catch (const AppError&) {
  }
  return std::string(def);
}

void set_setting(db::Db& db, std::string_view key, std::string_view value) {
  auto& st = db.cached(
      "INSERT INTO settings(key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  st.bind(1, key).bind(2, value);
  st.run();
}

bool is_initialized(db::Db& db) { return get_setting(db, "initialized") == "1"; }

}  // namespace tillane
