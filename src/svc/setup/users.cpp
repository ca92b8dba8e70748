#include "svc/setup/users.h"

#include <unordered_map>

#include "app/session.h"
#include "db/clock.h"
#include "base/limits.h"
#include "base/text.h"
#include "svc/setup/pins.h"
#include "svc/setup/setup_init.h"

namespace tillane {

UserInput decode_user_input(const Json& v) {
  RecordReader r(v, "UserInput", {"id", "name", "roleId", "pin", "active"});
  UserInput in;
  in.id = r.opt_text("id");
  in.name = r.text("name");
  in.role_id = r.text("roleId");
  in.pin = r.opt_text("pin");
  in.active = r.boolean("active");
  return in;
}

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

Json list_users(db::Db& db) {
  // The created_at bound lets the sales index find today's rows.
  auto st = db.prepare(R"(
    SELECT u.id, u.name, u.role_id, r.name, u.active, COALESCE(s.total, 0)
    FROM users u
    JOIN roles r ON r.id = u.role_id
    LEFT JOIN (SELECT user_id, SUM(total) AS total FROM sales
               WHERE status = 'completed' AND created_at >= ?2 AND date(created_at, 'localtime') = ?1
               GROUP BY user_id) s ON s.user_id = u.id
    ORDER BY CASE WHEN u.active = 1 THEN 0 ELSE 1 END, CASE WHEN r.name = 'Owner' THEN 0 ELSE 1 END, u.name)");
  st.bind_all(today_local(), date_days_ago(2));
  Json out = Json::array();
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> position;
  while (st.step()) {
    Json j = Json::object();
    j["id"] = st.text(0);
    j["name"] = st.text(1);
    j["roleId"] = st.text(2);
    j["roleName"] = st.text(3);
    j["active"] = st.i64(4) == 1;
    j["lastActive"] = nullptr;
    j["salesToday"] = st.i64(5);
    position.emplace(st.text(0), out.size());
    out.push_back(std::move(j));
  }

  // Newest audit entry per user in one pass over the log: the log has no
  // index by user, and grouping it in SQL sorts every row.
  std::vector<std::string> last(out.size());
  auto audit = db.prepare("SELECT user_id, created_at FROM audit_log WHERE user_id IS NOT NULL");
  while (audit.step()) {
    auto uid = reinterpret_cast<const char*>(sqlite3_column_text(audit.raw(), 0));
    auto it = position.find(std::string_view(uid, sqlite3_column_bytes(audit.raw(), 0)));
    if (it == position.end()) continue;
    std::string_view at(reinterpret_cast<const char*>(sqlite3_column_text(audit.raw(), 1)),
                        sqlite3_column_bytes(audit.raw(), 1));
    if (at > last[it->second]) last[it->second] = at;
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (!last[i].empty()) out[i]["lastActive"] = last[i];
  return out;
}

void check_user_input(const UserInput& in) {
  if (trim(in.name).empty()) fail_invalid("Add the person's name.");
  if (!text_within(in.name, kMaxNameLength)) fail_invalid(too_long("The name", kMaxNameLength));
}

std::string save_user(db::Db& db, const Session& s, const std::string& device_id, const UserInput& in,
                      const std::optional<std::string>& pin_hash) {
  check_user_input(in);
  const std::string name = trim(in.name);
  db::Tx tx(db);

  auto role = db.opt_text("SELECT name FROM roles WHERE id = ?1", in.role_id);
  if (!role) throw AppError::no_rows();
  const std::string new_role = std::move(*role);
  const bool by_owner = s.role_name == "Owner";
  if (new_role == "Owner" && !by_owner) fail_invalid("Only an owner can make someone an owner.");

  const uint32_t pin_length = shop_pin_length(db);
  const bool pin_given = in.pin && !in.pin->empty();
  if (pin_given && in.pin->size() != pin_length)
    fail_invalid("PINs in this shop have " + std::to_string(pin_length) + " digits.");

  const std::string now = now_rfc3339();

  if (in.id) {
    const std::string& id = *in.id;
    std::string old_role;
    bool was_active;
    {
      auto st = db.prepare("SELECT r.name, u.active FROM users u JOIN roles r ON r.id = u.role_id WHERE u.id = ?1");
      st.bind(1, id);
      if (!st.step()) throw AppError::no_rows();
      old_role = st.text(0);
      was_active = st.i64(1) == 1;
    }
    // Taking the Owner role away is an owner's decision, like giving it.
    if (old_role == "Owner" && new_role != "Owner" && !by_owner)
      fail_invalid("Only an owner can take the Owner role away from someone.");
    if (was_active && old_role == "Owner" && !(new_role == "Owner" && in.active)) {
      int64_t owners = db.one_i64(
          "SELECT COUNT(*) FROM users u JOIN roles r ON r.id = u.role_id WHERE u.active = 1 AND r.name = 'Owner'");
      if (owners <= 1) fail_invalid("There must always be at least one active owner.");
    }
    db.run("UPDATE users SET name = ?1, role_id = ?2, active = ?3, updated_at = ?4 WHERE id = ?5", name, in.role_id,
           in.active, now, id);
    if (pin_given) {
      std::string hash = pin_hash ? *pin_hash : hash_pin(*in.pin);
      db.run("UPDATE users SET pin_hash = ?1 WHERE id = ?2", hash, id);
      write_audit(db, s, device_id, "pin_reset", "user", id, "Reset PIN for " + name);
    }
    if (new_role != old_role)
      write_audit(db, s, device_id, "role_change", "user", id, name + ": " + old_role + " \u2192 " + new_role);
    if (in.active != was_active)
      write_audit(db, s, device_id, "user_active", "user", id,
                  (in.active ? "Switched on " : "Switched off ") + name);
    tx.commit();
    return id;
  }

  if (!in.pin) fail_invalid("Set a PIN for the new staff member.");
  std::string hash = pin_hash ? *pin_hash : hash_pin(*in.pin);
  const std::string id = new_id();
  db.run("INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5)",
         id, name, in.role_id, hash, now);
  write_audit(db, s, device_id, "user_create", "user", id, "Added " + name + " as " + new_role);
  tx.commit();
  return id;
}

}  // namespace tillane
