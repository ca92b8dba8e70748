// The commands of staff and access. Each decodes its arguments, copies the
// session, checks its permission, and only then locks the database and calls
// its service.
#include "svc/setup/commands.h"

#include "svc/setup/approvals.h"
#include "svc/setup/audit_view.h"
#include "svc/setup/login.h"
#include "svc/setup/permissions.h"
#include "svc/setup/pins.h"
#include "svc/setup/roles.h"
#include "svc/setup/sessions.h"
#include "svc/setup/settings_change.h"
#include "svc/setup/settings_read.h"
#include "svc/setup/setup_init.h"
#include "svc/setup/users.h"

namespace tillane {

void register_setup_commands(CommandTable& table) {
  table.add("setup_status", [](AppState& st, const Args&) -> Json {
    auto db = st.lock_db();
    return setup_status(*db, st.device_id);
  });
  table.add("setup_initialize", [](AppState& st, const Args& a) -> Json {
    SetupInput in = a.record("input", decode_setup_input);
    return session_json(setup_initialize(st, std::move(in)));
  });

  table.add("list_login_users", [](AppState& st, const Args&) -> Json {
    auto db = st.lock_db();
    return list_login_users(*db);
  });
  table.add("login", [](AppState& st, const Args& a) -> Json {
    std::string user_id = a.text("userId");
    std::string pin = a.text("pin");
    return session_json(login(st, user_id, pin));
  });
  table.add("logout", [](AppState& st, const Args&) -> Json {
    set_session(st, std::nullopt);
    return nullptr;
  });
  table.add("current_session", [](AppState& st, const Args&) -> Json {
    auto s = st.session_copy();
    return s ? session_json(*s) : Json(nullptr);
  });
  table.add("confirm_pin", [](AppState& st, const Args& a) -> Json {
    std::string pin = a.text("pin");
    return confirm_pin(st, pin);
  });

  table.add("approvers", [](AppState& st, const Args& a) -> Json {
    Perm key = require_perm_key(a.text("permission"));
    require_session(st);
    auto db = st.lock_db();
    return list_approvers(*db, key);
  });

  table.add("get_settings", [](AppState& st, const Args&) -> Json {
    auto db = st.lock_db();
    return get_settings(*db);
  });
  table.add("update_settings", [](AppState& st, const Args& a) -> Json {
    auto values = a.string_map("values");
    Session s = require_session(st);
    require_perm(s, Perm::settings, "change settings");
    auto db = st.lock_db();
    update_settings(*db, s, st.device_id, values, st.data_dir);
    return nullptr;
  });

  table.add("list_users", [](AppState& st, const Args&) -> Json {
    Session s = require_session(st);
    require_perm(s, Perm::manage_team, "manage staff");
    auto db = st.lock_db();
    return list_users(*db);
  });
  table.add("save_user", [](AppState& st, const Args& a) -> Json {
    UserInput in = a.record("input", decode_user_input);
    Session s = require_session(st);
    require_perm(s, Perm::manage_team, "manage staff");
    check_user_input(in);
    auto pin_hash = in.pin ? hash_pin_ahead(*in.pin) : std::nullopt;
    auto db = st.lock_db();
    return save_user(*db, s, st.device_id, in, pin_hash);
  });

  table.add("list_roles", [](AppState& st, const Args&) -> Json {
    require_session(st);
    auto db = st.lock_db();
    return list_roles(*db);
  });
  table.add("save_role", [](AppState& st, const Args& a) -> Json {
    RoleInput in{a.opt_text("id"), a.text("name"), a.string_map("permissions")};
    Session s = require_session(st);
    require_perm(s, Perm::manage_team, "change roles");
    check_role_input(in);
    auto db = st.lock_db();
    return save_role(*db, s, st.device_id, in);
  });

  table.add("list_audit", [](AppState& st, const Args& a) -> Json {
    AuditQuery q{a.opt_text("q"), a.opt_text("group"), a.opt_text("userId"), a.opt_int("limit")};
    Session s = require_session(st);
    require_perm(s, Perm::audit_log, "see the audit log");
    auto db = st.lock_db();
    return list_audit(*db, q);
  });
}

}  // namespace tillane
