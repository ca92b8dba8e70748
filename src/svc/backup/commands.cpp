// The backup commands: decode the arguments, copy the session, check the
// permission or role, lock the database, call the service, encode.
#include "svc/backup/commands.h"
#include "svc/backup/backup_now.h"
#include "svc/backup/protected_backup.h"
#include "svc/backup/restore.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_backup_commands(CommandTable& table) {
  table.add("backup_status", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return backup_status_json(backup_status(*db, state.data_dir));
  });

  table.add("backup_now", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    return backup_file_json(backup_now(state, s));
  });

  table.add("backup_export", [](AppState& state, const Args& a) -> Json {
    std::string path = a.text("path");
    std::string password = a.text("password");
    Session s = require_session(state);
    require_perm(s, Perm::settings, "save protected backups");
    check_backup_password(password);
    backup_export(state, s, path, password);
    return nullptr;
  });

  table.add("restore_backup", [](AppState& state, const Args& a) -> Json {
    std::string path = a.text("path");
    std::string pin = a.text("pin");
    auto password = a.opt_text("password");
    restore_from_file(state, path, pin, password);
    return nullptr;
  });
}

}  // namespace tillane
