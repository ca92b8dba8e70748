// ShopFixture: a set-up shop in a few lines. A fresh in-memory database with
// every schema script, the full command table, the set-up written as
// setup_initialize writes it (pharmacy "Shifa Pharmacy", branch "Gulberg"),
// an owner "Sana" (PIN 1234) and a cashier "Bilal" (PIN 2222); nobody is
// signed in. PIN hashes are made once per test process, so building a shop
// costs no hashing.
//
//   ShopFixture shop;
//   shop.sign_in("cashier");
//   auto r = shop.call("list_users");          // through CommandTable::call
//   EXPECT_EQ(code_of(r), "forbidden");
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane::testing {

// The Argon2id hash of a PIN, made on first use and then reused.
const std::string& cached_pin_hash(const std::string& pin);

// "ok" for a success, the error record's code, or "refused" for the plain
// text the table sends for undecodable arguments or an unknown command.
std::string code_of(const Reply& r);
// The error record's message, or the plain refusal text; "" for a success.
std::string message_of(const Reply& r);

class ShopFixture {
 public:
  static constexpr const char* kOwnerPin = "1234";
  static constexpr const char* kCashierPin = "2222";

  explicit ShopFixture(std::string vertical = "pharmacy");
  ShopFixture(const ShopFixture&) = delete;

  std::shared_ptr<AppState> state_ptr;
  AppState& state;
  StateRegistry registry;
  CommandTable table;
  std::string branch_id;

  // Adds an active user in the role of that name; the handle names it in
  // id() and sign_in(). The user's name is `name`, or the handle when empty.
  std::string add_user(const std::string& handle, const std::string& role_name, const std::string& pin,
                       const std::string& name = "");
  // The user id behind a handle ("owner", "cashier" or one from add_user).
  const std::string& id(const std::string& handle) const;
  std::string role_id(const std::string& role_name);

  // Holds the user's session as sign-in does, without the PIN check or the
  // audit entry. Returns the session.
  Session sign_in(const std::string& handle);
  Session sign_in_owner() { return sign_in("owner"); }
  void sign_out();

  Reply call(std::string_view command, const Json& args = Json::object());
  // The result of a command that must succeed; fails the test otherwise.
  Json ok(std::string_view command, const Json& args = Json::object());
  // Makes the call and expects its refusal with this code (and message, when
  // given) and not one row of any table written, changed or removed.
  void expect_refused(const std::function<Reply()>& call, std::string_view code,
                      std::optional<std::string_view> message = std::nullopt);
  void expect_refused(std::string_view command, const Json& args, std::string_view code,
                      std::optional<std::string_view> message = std::nullopt) {
    expect_refused([&] { return this->call(command, args); }, code, message);
  }

  // Every row of every table, as text: equal before and after a call means
  // the call wrote nothing.
  std::string every_row();

 private:
  std::map<std::string, std::string> users_;
};

}  // namespace tillane::testing
