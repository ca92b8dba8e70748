#include "db/audit.h"

#include "db/clock.h"

namespace tillane {

void write_audit(db::Db& db, const std::optional<AuditUser>& user, std::string_view device_id,
                 std::string_view action, std::string_view entity, std::string_view entity_id,
                 std::string_view summary, const std::optional<Json>& details) {
  auto& st = db.cached(
      "INSERT INTO audit_log(id, user_id, user_name, action, entity, entity_id, summary, details, "
      "device_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  std::optional<std::string> user_id;
  std::string user_name = "System";
  if (user) {
    user_id = user->user_id;
    user_name = user->name;
  }
  std::optional<std::string> det;
  if (details) det = details->dump(-1, ' ', false, Json::error_handler_t::replace);
  st.bind_all(new_id(), user_id, user_name, action, entity, entity_id, summary, det, device_id, now_rfc3339());
  st.run();
}

}  // namespace tillane
