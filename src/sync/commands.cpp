// The cloud commands: decode the arguments, copy the session where one is
// needed, call the sync service, encode. Connecting and both halves of
// joining talk to the cloud and run on the task pool.
#include "sync/commands.h"
#include "svc/setup/permissions.h"
#include "sync/cloud_status.h"
#include "sync/connect.h"
#include "sync/join.h"

namespace tillane {

void register_cloud_commands(CommandTable& table) {
  table.add(
      "cloud_connect",
      [](AppState& state, const Args& a) -> Json {
        std::string email = a.text("email");
        std::string password = a.text("password");
        bool create = a.boolean("createAccount");
        return sync::connect_cloud(state, email, password, create);
      },
      RunMode::Task);

  table.add("cloud_disconnect", [](AppState& state, const Args&) -> Json {
    sync::disconnect_cloud(state);
    return nullptr;
  });

  table.add("cloud_status", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return sync::build_cloud_status(*db, state.device_id);
  });

  table.add("cloud_sync_now", [](AppState& state, const Args&) -> Json {
    require_session(state);
    request_sync(*state.sync_wake);
    return nullptr;
  });

  table.add("cloud_conflicts", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    require_perm(s, Perm::settings, "see sync problems");
    auto db = state.lock_db();
    return sync::list_conflicts(*db);
  });

  table.add(
      "join_find_shops",
      [](AppState& state, const Args& a) -> Json {
        std::string email = a.text("email");
        std::string password = a.text("password");
        return sync::join_find_shops(state, email, password);
      },
      RunMode::Task);

  table.add(
      "join_shop",
      [](AppState& state, const Args& a) -> Json {
        sync::JoinInput in = a.record("input", sync::decode_join_input);
        sync::join_shop(state, in);
        return nullptr;
      },
      RunMode::Task);
}

}  // namespace tillane
