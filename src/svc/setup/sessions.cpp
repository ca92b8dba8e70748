#include "svc/setup/sessions.h"

#include "svc/setup/permissions.h"

namespace tillane {

Session load_session(db::Db& db, const std::string& user_id) {
  auto st = db.prepare(
      "SELECT u.id, u.name, r.id, r.name, r.permissions FROM users u JOIN roles r ON r.id = u.role_id "
      "WHERE u.id = ?1 AND u.active = 1");
  st.bind(1, user_id);
  if (!st.step()) fail_invalid("This staff account no longer exists or is switched off.");
  Session s;
  s.user_id = st.text(0);
  s.name = st.text(1);
  s.role_id = st.text(2);
  s.role_name = st.text(3);
  auto perms = parse_permission_map(st.text(4), s.role_name);
  // The Owner passes every key whatever its map says.
  if (perms) s.permissions = *perms;
  else if (s.role_name != "Owner") fail_invalid(perms.error());
  return s;
}

Json session_json(const Session& s) {
  Json j = Json::object();
  j["userId"] = s.user_id;
  j["name"] = s.name;
  j["roleId"] = s.role_id;
  j["roleName"] = s.role_name;
  j["perms"] = permission_map_json(s.permissions);
  j["shiftId"] = json_or_null(s.shift_id);
  return j;
}

}  // namespace tillane
