#include "svc/setup/login.h"

#include "app/session.h"
#include "svc/setup/lockout.h"
#include "svc/setup/sessions.h"

namespace tillane {

namespace {

std::optional<std::string> open_shift_here(db::Db& db, const std::string& user_id, const std::string& device_id) {
  auto st = db.prepare(
      "SELECT id FROM shifts WHERE user_id = ?1 AND device_id = ?2 AND closed_at IS NULL "
      "ORDER BY opened_at DESC LIMIT 1");
  st.bind_all(user_id, device_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

}  // namespace

Session login(AppState& state, const std::string& user_id, const std::string& pin) {
  check_pin_lockout(state, user_id);
  return with_checked_pin(
      state, user_id, pin, "SELECT pin_hash FROM users WHERE id = ?1 AND active = 1",
      [] { fail_invalid("Choose your name first."); },
      [&](db::Db& db, uint32_t wrong) {
        if (wrong) {
          if (wrong < kMaxWrongPins)
            fail_invalid("Wrong PIN. " + std::to_string(kMaxWrongPins - wrong) +
                         " tries left before a one-minute wait.");
          fail_invalid("Wrong PIN. Wait one minute before trying again.");
        }
        Session s = load_session(db, user_id);
        s.shift_id = open_shift_here(db, user_id, state.device_id);
        write_audit(db, s, state.device_id, "sign_in", "user", user_id, "Signed in");
        set_session(state, s);
        return s;
      });
}

bool confirm_pin(AppState& state, const std::string& pin) {
  Session s = require_session(state);
  check_pin_lockout(state, s.user_id);
  return with_checked_pin(
      state, s.user_id, pin, "SELECT pin_hash FROM users WHERE id = ?1", [] { throw AppError::no_rows(); },
      [](db::Db&, uint32_t wrong) { return wrong == 0; });
}

Json list_login_users(db::Db& db) {
  auto st = db.prepare(
      "SELECT u.id, u.name, r.name FROM users u JOIN roles r ON r.id = u.role_id WHERE u.active = 1 "
      "ORDER BY CASE WHEN r.name = 'Owner' THEN 0 ELSE 1 END, u.name");
  Json out = Json::array();
  while (st.step()) {
    Json j = Json::object();
    j["id"] = st.text(0);
    j["name"] = st.text(1);
    j["roleName"] = st.text(2);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace tillane
