#include "support/shop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "db/clock.h"
#include "db/settings.h"
#include "wiring.h"
#include "support/fixture.h"
#include "svc/setup/permissions.h"
#include "svc/setup/pins.h"
#include "svc/setup/sessions.h"
#include "svc/setup/setup_init.h"

namespace tillane::testing {

const std::string& cached_pin_hash(const std::string& pin) {
  static std::mutex mu;
  static std::map<std::string, std::string> hashes;
  std::lock_guard g(mu);
  auto it = hashes.find(pin);
  if (it == hashes.end()) it = hashes.emplace(pin, hash_pin(pin)).first;
  return it->second;
}

std::string code_of(const Reply& r) {
  if (r.ok) return "ok";
  if (r.value.is_object() && r.value.contains("code")) return r.value["code"].get<std::string>();
  return "refused";
}

std::string message_of(const Reply& r) {
  if (r.ok) return "";
  if (r.value.is_object() && r.value.contains("message")) return r.value["message"].get<std::string>();
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

ShopFixture::ShopFixture(std::string vertical)
    : state_ptr(fresh_state()), state(*state_ptr), table(registry) {
  registry.set(state_ptr);
  register_all_commands(table);
  SetupInput in;
  in.vertical = std::move(vertical);
  in.business_name = "Shifa Pharmacy";
  in.branch_name = "Gulberg";
  in.owner_name = "Sana";
  in.pin = kOwnerPin;
  {
    auto db = state.lock_db();
    Session owner = write_setup(*db, state.device_id, in, cached_pin_hash(kOwnerPin));
    users_["owner"] = owner.user_id;
    branch_id = *get_setting(*db, "branch.id");
  }
  add_user("cashier", "Cashier", kCashierPin, "Bilal");
}

std::string ShopFixture::role_id(const std::string& role_name) {
  auto db = state.lock_db();
  auto id = db->opt_text("SELECT id FROM roles WHERE name = ?1", role_name);
  if (!id) throw std::runtime_error("no role named " + role_name);
  return *id;
}

std::string ShopFixture::add_user(const std::string& handle, const std::string& role_name, const std::string& pin,
                                  const std::string& name) {
  std::string rid = role_id(role_name);
  std::string uid = new_id();
  std::string now = now_rfc3339();
  auto db = state.lock_db();
  db->run("INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5)",
          uid, name.empty() ? handle : name, rid, cached_pin_hash(pin), now);
  users_[handle] = uid;
  return uid;
}

const std::string& ShopFixture::id(const std::string& handle) const {
  auto it = users_.find(handle);
  if (it == users_.end()) throw std::runtime_error("no user with handle " + handle);
  return it->second;
}

Session ShopFixture::sign_in(const std::string& handle) {
  Session s;
  {
    auto db = state.lock_db();
    s = load_session(*db, id(handle));
  }
  set_session(state, s);
  return s;
}

void ShopFixture::sign_out() { set_session(state, std::nullopt); }

Reply ShopFixture::call(std::string_view command, const Json& args) { return table.call(command, args); }

void ShopFixture::expect_refused(const std::function<Reply()>& call, std::string_view code,
                                 std::optional<std::string_view> message) {
  std::string before = every_row();
  Reply r = call();
  EXPECT_EQ(code_of(r), code) << r.value.dump();
  EXPECT_EQ(message ? message_of(r) : "", message ? std::string(*message) : "");
  EXPECT_TRUE(every_row() == before) << "the refused call wrote to the database";
}

std::string ShopFixture::every_row() {
  auto db = state.lock_db();
  std::vector<std::string> tables;
  {
    db::Stmt st = db->prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.step()) tables.push_back(st.text(0));
  }
  std::string out;
  for (const auto& t : tables) {
    out += t + ":\n";
    db::Stmt st = db->prepare("SELECT * FROM \"" + t + "\"");
    while (st.step()) {
      int n = sqlite3_column_count(st.raw());
      for (int i = 0; i < n; ++i) {
        const unsigned char* v = sqlite3_column_text(st.raw(), i);
        out += v ? reinterpret_cast<const char*>(v) : "NULL";
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

Json ShopFixture::ok(std::string_view command, const Json& args) {
  Reply r = call(command, args);
  if (!r.ok) {
    ADD_FAILURE() << command << " failed: " << r.value.dump();
    return nullptr;
  }
  return r.value;
}

}  // namespace tillane::testing
