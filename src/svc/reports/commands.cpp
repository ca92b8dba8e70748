// The report and dashboard commands: decode the arguments, copy the session,
// check the permission, lock the database, call the service.
#include "svc/reports/commands.h"
#include "svc/reports/dashboard.h"
#include "svc/reports/reports.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_report_commands(CommandTable& table) {
  table.add("report", [](AppState& state, const Args& a) -> Json {
    std::string kind = a.text("kind");
    std::string from = a.text("from");
    std::string to = a.text("to");
    Session s = require_session(state);
    // A pharmacist may keep the controlled register without seeing reports.
    if (!(kind == "controlled" && can(s, Perm::approve_controlled))) require_perm(s, Perm::reports, "see reports");
    auto db = state.lock_db();
    return run_report(*db, s, kind, from, to);
  });

  table.add("dashboard", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    auto db = state.lock_db();
    return dashboard(*db, s);
  });
}

}  // namespace tillane
