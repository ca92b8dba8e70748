#include "svc/setup/roles.h"

#include <map>

#include "app/session.h"
#include "db/clock.h"
#include "base/text.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {
// The stored map for the interface to show and send back: anything but a
// JSON object of texts shows as an empty map, and an entry with an unknown
// key or level is left out, so saving the role writes a map sign-in reads.
std::map<std::string, std::string> stored_map_texts(std::string_view text) {
  std::map<std::string, std::string> out;
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) return {};
    const auto& level = it.value().get_ref<const std::string&>();
    if (parse_perm(it.key()) && parse_perm_level(level)) out[it.key()] = level;
  }
  return out;
}
}  // namespace

Json list_roles(db::Db& db) {
  auto st = db.prepare(R"(
    SELECT r.id, r.name, r.is_system, r.permissions,
           (SELECT COUNT(*) FROM users u WHERE u.role_id = r.id AND u.active = 1)
    FROM roles r ORDER BY r.is_system DESC, r.created_at)");
  Json roles = Json::array();
  while (st.step()) {
    Json j = Json::object();
    j["id"] = st.text(0);
    j["name"] = st.text(1);
    j["isSystem"] = st.i64(2) == 1;
    j["permissions"] = Json(stored_map_texts(st.text(3)));
    j["users"] = st.i64(4);
    roles.push_back(std::move(j));
  }
  Json catalogue = Json::array();
  for (const auto& p : kPermissions) catalogue.push_back({{"key", p.key}, {"group", p.group}, {"label", p.label}});
  Json out = Json::object();
  out["roles"] = std::move(roles);
  out["permissions"] = std::move(catalogue);
  return out;
}

void check_role_input(const RoleInput& in) {
  if (trim(in.name).empty()) fail_invalid("Give the role a name.");
  for (const auto& [key, level] : in.permissions) {
    if (!parse_perm(key) || !parse_perm_level(level)) fail_invalid("Unknown permission.");
  }
}

std::string save_role(db::Db& db, const Session& s, const std::string& device_id, const RoleInput& in) {
  check_role_input(in);
  const std::string name = trim(in.name);
  const std::string perms = Json(in.permissions).dump();
  db::Tx tx(db);
  const std::string now = now_rfc3339();
  if (!in.id) {
    const std::string id = new_id();
    db.run("INSERT INTO roles(id, name, is_system, permissions, created_at, updated_at) VALUES (?1, ?2, 0, ?3, ?4, ?4)",
           id, name, perms, now);
    write_audit(db, s, device_id, "role_create", "role", id, "Created role " + name);
    tx.commit();
    return id;
  }
  const std::string& id = *in.id;
  auto stored = db.opt_text("SELECT name FROM roles WHERE id = ?1", id);
  if (!stored) fail_invalid("This role no longer exists.");
  if (*stored == "Owner") fail_invalid("The Owner role always has full access.");
  db.run("UPDATE roles SET name = ?1, permissions = ?2, updated_at = ?3 WHERE id = ?4", name, perms, now, id);
  write_audit(db, s, device_id, "role_update", "role", id, "Changed permissions for " + name);
  tx.commit();
  return id;
}

}  // namespace tillane
