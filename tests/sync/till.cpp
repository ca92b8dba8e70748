#include "sync/till.h"

#include "wiring.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "support/shop.h"
#include "svc/products/ledger.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"
#include "svc/setup/setup_init.h"
#include "sync/client.h"
#include "sync/connect.h"
#include "sync/sync_pass.h"
#include "sync/sync_table.h"
#include "sync/worker.h"

namespace tillane::testing {

Till::Till(bool set_up) {
  auto path = dir.path() / "tillane.db";
  db::Db db = db::Db::open(path);
  db::configure_main_connection(db);
  db::run_migrations(db);
  std::string device_id = new_id();
  set_setting(db, "device.id", device_id);
  std::optional<Session> owner;
  if (set_up) {
    SetupInput in;
    in.vertical = "pharmacy";
    in.business_name = "Shifa Pharmacy";
    in.branch_name = "Gulberg";
    in.owner_name = "Sana";
    in.pin = ShopFixture::kOwnerPin;
    owner = write_setup(db, device_id, in, cached_pin_hash(ShopFixture::kOwnerPin));
  }
  state = std::make_shared<AppState>(device_id, dir.path(), path, std::make_shared<SyncWake>(), std::move(db));
  registry.set(state);
  register_all_commands(table);
  if (owner) set_session(*state, owner);
  sync = sync::open_sync_connection(path);
}

void Till::connect(const std::string& email, const std::string& password) {
  auto signed_up = sync::auth_request("signup", email, password);
  std::string token = signed_up && *signed_up ? **signed_up : sync::sign_in_password(email, password);
  Json body;
  {
    auto db = state->lock_db();
    auto s = [&](const char* k) { return get_setting_or(*db, k, ""); };
    body = Json{{"deviceId", state->device_id}, {"deviceName", s("device.name")}, {"branchId", s("branch.id")},
                {"branchName", s("branch.name")}, {"businessName", s("business.name")},
                {"vertical", s("business.vertical")}, {"prefix", s("invoice.prefix")}, {"appVersion", "0.6.0"}};
  }
  sync::Registered reg = sync::register_device(token, body);
  auto db = state->lock_db();
  db::Tx tx(*db);
  sync::backfill_sync_changes(*db);
  set_setting(*db, "cloud.device_token", reg.device_token);
  set_setting(*db, "cloud.email", email);
  set_setting(*db, "cloud.pull_x", "0");
  set_setting(*db, "cloud.pull_r", "0");
  if (reg.prefix && *reg.prefix != get_setting_or(*db, "invoice.prefix", "")) set_setting(*db, "invoice.prefix", *reg.prefix);
  tx.commit();
}

std::string Till::join(const std::string& email, const std::string& password, const std::string& device_name) {
  std::string token = sync::sign_in_password(email, password);
  Json shops = sync::rest_get(token, "businesses?select=id,name,vertical&order=created_at");
  Json branches = sync::rest_get(token, "branches?select=id,name,business_id&order=name");
  if (!shops.is_array() || shops.empty() || !branches.is_array() || branches.empty()) return "no shop to join";
  std::string business_id = shops[0]["id"], branch_id = branches[0]["id"], branch_name = branches[0]["name"];
  sync::Registered reg = sync::register_device(token, Json{{"deviceId", state->device_id}, {"deviceName", device_name},
                                                           {"branchId", branch_id}, {"branchName", branch_name},
                                                           {"businessId", business_id}, {"appVersion", "0.6.0"}});
  {
    auto db = state->lock_db();
    db::Tx tx(*db);
    db->exec("INSERT INTO sync_mute VALUES (1)");
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"device.name", device_name}, {"branch.id", branch_id}, {"branch.name", branch_name},
             {"business.name", reg.business_name.value_or("")}, {"business.vertical", reg.vertical.value_or("pharmacy")},
             {"invoice.prefix", reg.prefix.value_or("C2-")}, {"cloud.device_token", reg.device_token},
             {"cloud.email", email}, {"cloud.pull_x", "0"}, {"cloud.pull_r", "0"}, {"cloud.pull_full", "1"}})
      set_setting(*db, k, v);
    db->exec("DELETE FROM sync_mute");
    tx.commit();
  }
  if (auto e = pass()) return *e;
  auto db = state->lock_db();
  set_setting(*db, "initialized", "1");
  std::string owner = *db->opt_text("SELECT u.id FROM users u JOIN roles r ON r.id = u.role_id WHERE r.name = 'Owner'");
  set_session(*state, load_session(*db, owner));
  return "";
}

void Till::sign_in_owner() {
  auto db = state->lock_db();
  std::string owner = *db->opt_text("SELECT u.id FROM users u JOIN roles r ON r.id = u.role_id WHERE r.name = 'Owner'");
  set_session(*state, load_session(*db, owner));
}

std::optional<std::string> Till::pass() { return sync::run_sync_pass(sync); }

Reply Till::call(std::string_view command, const Json& args) { return table.call(command, args); }

Json Till::ok(std::string_view command, const Json& args) {
  Reply r = call(command, args);
  if (code_of(r) != "ok") throw std::runtime_error(std::string(command) + ": " + message_of(r));
  return r.value;
}

int64_t Till::count(const std::string& sql, const std::string& arg) {
  auto db = state->lock_db();
  return arg.empty() ? db->one_i64(sql) : db->one_i64(sql, arg);
}

std::string Till::text(const std::string& sql, const std::string& arg) {
  auto db = state->lock_db();
  return (arg.empty() ? db->opt_text(sql) : db->opt_text(sql, arg)).value_or("");
}

std::string Till::setting(const std::string& key) {
  auto db = state->lock_db();
  return get_setting_or(*db, key, "");
}

std::string Till::product_with_stock(const std::string& name, int64_t qty, int64_t price,
                                     const std::optional<std::string>& barcode) {
  Json input{{"name", name}, {"trackExpiry", false},
             {"units", Json::array({Json{{"name", "Tablet"}, {"factor", 1}, {"price", price}, {"wholesalePrice", 0}}})}};
  if (barcode) input["barcode"] = *barcode;
  Json r = ok("save_product_cmd", {{"input", input}});
  std::string id = r.get<std::string>();
  auto db = state->lock_db();
  db::Tx tx(*db);
  std::string batch = find_or_create_batch(*db, id, "L1", std::nullopt, std::nullopt, qty, 10.0);
  record_stock_movement(*db, id, batch, qty, "opening", std::nullopt, std::nullopt, 10.0, std::nullopt, std::nullopt,
                        state->device_id);
  tx.commit();
  return id;
}

std::string Till::sell(const std::string& product_id, int64_t qty) {
  int64_t price = 0;
  {
    auto db = state->lock_db();
    price = db->one_i64("SELECT price FROM product_units WHERE product_id = ?1", product_id);
  }
  Json input{{"lines", Json::array({Json{{"productId", product_id}, {"unitName", "Tablet"}, {"qty", qty}}})},
             {"payments", Json::array({Json{{"method", "cash"}, {"amount", price * qty}}})}};
  Json r = ok("complete_sale_cmd", {{"input", input}});
  auto db = state->lock_db();
  return db->opt_text("SELECT invoice_no FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1").value_or("");
}

}  // namespace tillane::testing
