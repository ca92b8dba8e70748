// get_settings: the settings the interface reads, in one answer.
#include "db/connection.h"
#include "base/text.h"
#include "svc/setup/settings_read.h"

namespace tillane {

Json get_settings(db::Db& db) {
  auto st = db.prepare("SELECT key, value FROM settings ORDER BY key");
  Json out = Json::object();
  while (st.step()) {
    for (int col : {0, 1})
      if (sqlite3_column_type(st.raw(), col) != SQLITE_TEXT)
        throw AppError::db("Invalid column type at index: " + std::to_string(col) + ", name: " + st.column_name(col));
    std::string key = st.text(0);
    if (lower_ascii(key.substr(0, 4)) == "seq." || key == "cloud.device_token") continue;
    out[key] = st.text(1);
  }
  return out;
}

}  // namespace tillane
