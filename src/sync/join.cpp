#include "sync/join.h"

#include <map>
#include <mutex>

#include "base/text.h"
#include "db/audit.h"
#include "db/clock.h"
#include "db/settings.h"
#include "sync/client.h"
#include "sync/connect.h"
#include "sync/sync_pass.h"
#include "sync/worker.h"

namespace tillane::sync {

namespace {

struct JoinSignIn {
  std::string email;
  std::string access_token;
  // Computers per business as last found, for a prefix the service left out.
  std::map<std::string, int64_t> computers;
};

std::mutex slot_mu;
std::optional<JoinSignIn> slot;

std::string text_or(const Json& v, const char* key, std::string def) {
  if (!v.is_object()) return def;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : def;
}

bool belongs_to(const Json& v, const std::string& business_id) {
  if (!v.is_object()) return false;
  auto it = v.find("business_id");
  return it != v.end() && it->is_string() && it->get<std::string>() == business_id;
}

void require_not_set_up(AppState& state) {
  auto db = state.lock_db();
  if (is_initialized(*db)) throw AppError::invalid("This computer is already set up.");
}

}  // namespace

Json build_found_shops(const Json& businesses, const Json& branches, const Json& devices) {
  Json shops = Json::array();
  if (!businesses.is_array()) return shops;
  for (const auto& b : businesses) {
    Json shop = Json::object();
    std::string id = text_or(b, "id", "");
    shop["id"] = id;
    shop["name"] = text_or(b, "name", "");
    shop["vertical"] = text_or(b, "vertical", "pharmacy");
    Json list = Json::array();
    if (branches.is_array())
      for (const auto& br : branches)
        if (belongs_to(br, id)) list.push_back(Json{{"id", text_or(br, "id", "")}, {"name", text_or(br, "name", "")}});
    shop["branches"] = std::move(list);
    int64_t computers = 0;
    if (devices.is_array())
      for (const auto& d : devices) computers += belongs_to(d, id) ? 1 : 0;
    shop["computers"] = computers;
    shops.push_back(std::move(shop));
  }
  return shops;
}

Json join_find_shops(AppState& state, const std::string& email_in, const std::string& password) {
  require_not_set_up(state);
  std::string email = check_credentials_input(email_in, password);
  std::string token = sign_in_password(email, password);
  Json businesses = rest_get(token, "businesses?select=id,name,vertical&order=created_at");
  Json branches = rest_get(token, "branches?select=id,name,business_id&order=name");
  Json devices = rest_get(token, "devices?select=business_id&revoked=eq.false");
  Json shops = build_found_shops(businesses, branches, devices);
  JoinSignIn kept{email, std::move(token), {}};
  for (const auto& s : shops) kept.computers[s["id"].get<std::string>()] = s["computers"].get<int64_t>();
  {
    std::lock_guard g(slot_mu);
    slot = std::move(kept);
  }
  return shops;
}

JoinInput decode_join_input(const Json& v) {
  RecordReader r(v, "JoinInput", {"businessId", "branchId", "branchName", "deviceName"}, false);
  return JoinInput{r.text("businessId"), r.opt_text("branchId"), r.text("branchName"), r.text("deviceName")};
}

int64_t count_active_users(db::Db& db) { return db.one_i64("SELECT COUNT(*) FROM users WHERE active = 1"); }

bool has_join_sign_in() {
  std::lock_guard g(slot_mu);
  return slot.has_value();
}

void forget_join_sign_in() {
  std::lock_guard g(slot_mu);
  slot.reset();
}

void join_shop(AppState& state, const JoinInput& in) {
  require_not_set_up(state);
  JoinSignIn signin;
  {
    std::lock_guard g(slot_mu);
    if (!slot) throw AppError::invalid("Sign in with the owner's email first.");
    signin = *slot;
  }
  std::string branch_name = trim(in.branch_name), device_name = trim(in.device_name);
  if (branch_name.empty() || device_name.empty()) throw AppError::invalid("Choose a branch and name this computer.");
  bool new_branch = !in.branch_id.has_value();
  std::string branch_id = new_branch ? new_id() : *in.branch_id;

  Json body = Json::object();
  body["deviceId"] = state.device_id;
  body["deviceName"] = device_name;
  body["branchId"] = branch_id;
  body["branchName"] = branch_name;
  body["businessId"] = in.business_id;
  body["appVersion"] = kAppVersion;
  Registered reg = register_device(signin.access_token, body);

  // Without a prefix from the service, the next number after the shop's
  // computers, so two joiners never both take the same one.
  std::string prefix;
  if (reg.prefix) {
    prefix = *reg.prefix;
  } else {
    auto it = signin.computers.find(in.business_id);
    prefix = "C" + std::to_string((it == signin.computers.end() ? 1 : it->second) + 1) + "-";
  }
  std::string business_name = reg.business_name.value_or("");
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    db->exec("INSERT INTO sync_mute VALUES (1)");
    std::string now = now_rfc3339();
    const std::pair<const char*, std::string> settings[] = {
        {"cloud.device_token", reg.device_token},
        {"cloud.email", signin.email},
        {"cloud.business_name", business_name},
        {"cloud.pull_x", "0"},
        {"cloud.pull_r", "0"},
        {"cloud.pull_full", "1"},
        {"business.name", business_name},
        {"business.vertical", reg.vertical.value_or("pharmacy")},
        {"business.address", ""},
        {"business.phone", ""},
        {"branch.id", branch_id},
        {"branch.name", branch_name},
        {"device.name", device_name},
        {"invoice.prefix", prefix},
        {"pos.auto_print", "0"},
        {"receipt.width", "80"},
        {"printer.receipt", ""},
        {"backup.dir", ""},
        {"cloud.joined_at", now},
    };
    for (const auto& [k, v] : settings) set_setting(*db, k, v);
    db->exec("DELETE FROM sync_mute");
    if (new_branch)
      db->run("INSERT INTO branches(id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", branch_id, branch_name,
              now);
    tx.commit();
  }

  db::Db own = open_sync_connection(state.db_path);
  if (auto error = run_sync_pass(own)) throw AppError::invalid(*error);
  own.release_cached();
  if (count_active_users(own) == 0)
    throw AppError::invalid(
        "No staff came down from the cloud yet. Make sure the first computer is connected and has synced, then try "
        "again.");
  {
    db::Tx tx(own);
    const std::pair<const char*, const char*> defaults[] = {{"security.pin_length", "4"},
                                                            {"security.lock_minutes", "5"},
                                                            {"pos.round_total", "1"},
                                                            {"pos.cashier_discount_limit", "5"}};
    for (const auto& [k, v] : defaults)
      if (!get_setting(own, k)) set_setting(own, k, v);
    set_setting(own, "initialized", "1");
    write_audit(own, std::optional<AuditUser>{}, state.device_id, "cloud_join", "settings", "cloud",
                "Joined " + business_name + " as " + device_name + " at " + branch_name);
    tx.commit();
  }
  own.release_cached();
  forget_join_sign_in();
  start_sync_worker(state.db_path, state.sync_wake);
  request_sync(*state.sync_wake);
}

}  // namespace tillane::sync
