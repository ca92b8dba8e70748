#include "sync/connect.h"

#include "app/session.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "sync/client.h"
#include "sync/cloud_status.h"
#include "sync/sync_pass.h"
#include "sync/sync_table.h"
#include "sync/worker.h"

namespace tillane::sync {

namespace {
std::string setting_or_empty(db::Db& db, std::string_view key) {
  try {
    return get_setting(db, key).value_or("");
  } catch (const AppError&) {
    return "";
  }
}

void require_owner(const Session& s, const char* message) {
  if (s.role_name != "Owner") throw AppError::invalid(message);
}

// The access token of the account, made or signed in to.
std::string access_token_for(const std::string& email, const std::string& password, bool create_account) {
  if (!create_account) return sign_in_password(email, password);
  auto r = auth_request("signup", email, password);
  if (!r) throw AppError::invalid(r.error());
  if (!*r)
    throw AppError::invalid("We sent a confirmation email to " + email +
                            ". Open the link in it, then choose \u201cI already have an account\u201d and connect.");
  return **r;
}

// Another computer already registered to the account's shop.
bool account_has_other_computers(const std::string& access_token, const std::string& device_id) {
  Json devices = rest_get(access_token, "devices?select=id");
  if (!devices.is_array()) return false;
  bool any = false;
  for (const auto& d : devices) {
    if (!d.is_object()) continue;
    auto id = d.find("id");
    if (id == d.end() || !id->is_string()) continue;
    any = true;
    if (id->get<std::string>() == device_id) return false;
  }
  return any;
}
}  // namespace

void backfill_sync_changes(db::Db& db) {
  for (const auto& [name, table] : sync_tables()) {
    std::string key;
    for (size_t i = 0; i < table.pk.size(); ++i) key += (i ? " || '|' || \"" : "\"") + table.pk[i] + "\"";
    // Names and conditions come from the built-in table list, never from input.
    std::string sql = "INSERT INTO sync_changes(tbl, row_key, op) SELECT '" + name + "', k, '" +
                      std::string(kBackfillOp) + "' FROM (SELECT " + key + " AS k FROM \"" + name + "\"" +
                      (table.where ? " WHERE " + *table.where : "") +
                      ") WHERE NOT EXISTS (SELECT 1 FROM sync_changes q WHERE q.tbl = '" + name +
                      "' AND q.row_key = k)";
    db.exec(sql);
  }
  set_setting(db, "cloud.pull_full", "1");
  set_setting(db, "cloud.backfill", "1");
}

Json connect_cloud(AppState& state, const std::string& email_in, const std::string& password, bool create_account) {
  Session s = require_session(state);
  require_owner(s, "Only the owner can connect this computer to the cloud.");
  std::string email = check_credentials_input(email_in, password);

  std::string branch_id, branch_name, business_name, vertical, device_name, prefix;
  {
    auto db = state.lock_db();
    branch_id = setting_or_empty(*db, "branch.id");
    branch_name = setting_or_empty(*db, "branch.name");
    business_name = setting_or_empty(*db, "business.name");
    vertical = setting_or_empty(*db, "business.vertical");
    device_name = setting_or_empty(*db, "device.name");
    prefix = setting_or_empty(*db, "invoice.prefix");
  }

  std::string token = access_token_for(email, password, create_account);
  if (account_has_other_computers(token, state.device_id))
    throw AppError::invalid(
        "This account already has a shop with other computers. To add this computer, reinstall Tillane on it and "
        "choose \u201cJoin an existing shop\u201d on the first screen.");
  Json body = Json::object();
  body["deviceId"] = state.device_id;
  body["deviceName"] = device_name;
  body["branchId"] = branch_id;
  body["branchName"] = branch_name;
  body["businessName"] = business_name;
  body["vertical"] = vertical;
  body["prefix"] = prefix;
  body["appVersion"] = kAppVersion;
  Registered reg = register_device(token, body);

  Json status;
  {
    auto db = state.lock_db();
    {
      db::Tx tx(*db);
      set_setting(*db, "cloud.device_token", reg.device_token);
      set_setting(*db, "cloud.email", email);
      set_setting(*db, "cloud.business_name", reg.business_name.value_or(business_name));
      set_setting(*db, "cloud.last_error", "");
      set_setting(*db, "cloud.pull_x", "0");
      set_setting(*db, "cloud.pull_r", "0");
      if (reg.prefix && *reg.prefix != prefix) {
        set_setting(*db, "invoice.prefix", *reg.prefix);
        raise_sequences_to_used(*db);
      }
      backfill_sync_changes(*db);
      write_audit(*db, s, state.device_id, "cloud_connect", "settings", "cloud",
                  "Connected this computer to the cloud as " + email);
      tx.commit();
    }
    status = build_cloud_status(*db, state.device_id);
  }
  // The worker only runs on a connected computer; connecting starts it here.
  start_sync_worker(state.db_path, state.sync_wake);
  request_sync(*state.sync_wake);
  return status;
}

void disconnect_cloud(AppState& state) {
  Session s = require_session(state);
  require_owner(s, "Only the owner can disconnect this computer from the cloud.");
  auto db = state.lock_db();
  for (const char* key : {"cloud.device_token", "cloud.email", "cloud.business_name", "cloud.last_sync",
                          "cloud.last_error", "cloud.pull_x", "cloud.pull_r", "cloud.last_pull"})
    db->run("DELETE FROM settings WHERE key = ?1", key);
  write_audit(*db, s, state.device_id, "cloud_disconnect", "settings", "cloud",
              "Disconnected this computer from the cloud");
}

}  // namespace tillane::sync
