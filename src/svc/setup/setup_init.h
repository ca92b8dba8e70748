// First-time set-up: the set-up status read at every start, and turning an
// empty database into a shop with its branch, the system roles, the owner,
// this computer's settings and one audit entry, all in one transaction.
#pragma once
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

struct SetupInput {
  std::string vertical;
  std::string business_name;
  std::string branch_name;
  std::optional<std::string> address;
  std::optional<std::string> phone;
  std::optional<std::string> license_no;
  std::string owner_name;
  std::string pin;
};
SetupInput decode_setup_input(const Json& v);

// {initialized, businessName, branchName, vertical, deviceId, pinLength}.
// Call with the database connection locked.
Json setup_status(db::Db& db, const std::string& device_id);

// security.pin_length as a number; 4 when missing or not an unsigned number.
uint32_t shop_pin_length(db::Db& db);

// "G1-" for gulberg, "T1-" for 5th Avenue, "C1-" without an ASCII letter.
std::string invoice_prefix_for(std::string_view branch_name);

// Locks the database, refuses a computer already set up, checks the names and
// the PIN, writes the shop and signs the owner in.
Session setup_initialize(AppState& state, SetupInput input);

// The writes of set-up in one transaction, with an already made PIN hash;
// names must be trimmed and non-empty. Returns the owner's session (not held).
Session write_setup(db::Db& db, const std::string& device_id, const SetupInput& input, const std::string& pin_hash);

}  // namespace tillane
