// A computer of a shop for tests that sync through the cloud stand-in: a
// database file in a temporary folder, the application state and the full
// command table over it, the owner signed in, and a sync connection. It
// connects as the shop's first computer or joins the shop, each with the
// same requests the program makes. Used from the test thread only.
#pragma once
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/json.h"
#include "support/fixture.h"

namespace tillane::testing {

class Till {
 public:
  // set_up: a shop of its own (first-time set-up); otherwise an empty,
  // migrated database waiting to join.
  explicit Till(bool set_up);

  TempDir dir;
  std::shared_ptr<AppState> state;
  StateRegistry registry;
  CommandTable table{registry};
  db::Db sync;

  // Signs up (or in) at the cloud, registers this computer and queues every
  // row for upload, as connecting does.
  void connect(const std::string& email, const std::string& password);
  // Signs in, registers as a computer of the account's first shop and
  // branch, and takes the shop in one full pull, as joining does. Empty on
  // success, else the pass's error.
  std::string join(const std::string& email, const std::string& password, const std::string& device_name);

  std::optional<std::string> pass();  // one sync pass
  void sign_in_owner();  // the shop's owner, as after a sign-in
  Json ok(std::string_view command, const Json& args = Json::object());
  Reply call(std::string_view command, const Json& args = Json::object());
  int64_t count(const std::string& sql, const std::string& arg = "");
  std::string text(const std::string& sql, const std::string& arg = "");
  std::string setting(const std::string& key);

  // A product with one unit and opening stock in one batch; the product id.
  std::string product_with_stock(const std::string& name, int64_t qty, int64_t price,
                                 const std::optional<std::string>& barcode = std::nullopt);
  // A cash bill of qty tablets of the product; the sale's invoice number.
  std::string sell(const std::string& product_id, int64_t qty);
};

}  // namespace tillane::testing
