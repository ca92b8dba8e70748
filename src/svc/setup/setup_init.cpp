#include "svc/setup/setup_init.h"

#include "app/session.h"
#include "db/clock.h"
#include "db/settings.h"
#include "base/text.h"
#include "svc/setup/permissions.h"
#include "svc/setup/pins.h"
#include "svc/setup/sessions.h"

namespace tillane {

SetupInput decode_setup_input(const Json& v) {
  RecordReader r(v, "SetupInput",
                 {"vertical", "businessName", "branchName", "address", "phone", "licenseNo", "ownerName", "pin"});
  SetupInput in;
  in.vertical = r.text("vertical");
  in.business_name = r.text("businessName");
  in.branch_name = r.text("branchName");
  in.address = r.opt_text("address");
  in.phone = r.opt_text("phone");
  in.license_no = r.opt_text("licenseNo");
  in.owner_name = r.text("ownerName");
  in.pin = r.text("pin");
  return in;
}

uint32_t shop_pin_length(db::Db& db) {
  std::string stored = get_setting_or(db, "security.pin_length", "4");
  std::string_view digits = stored;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  return parse_u32(digits).value_or(4);
}

Json setup_status(db::Db& db, const std::string& device_id) {
  Json j = Json::object();
  j["initialized"] = is_initialized(db);
  j["businessName"] = json_or_null(get_setting(db, "business.name"));
  j["branchName"] = json_or_null(get_setting(db, "branch.name"));
  j["vertical"] = json_or_null(get_setting(db, "business.vertical"));
  j["deviceId"] = device_id;
  j["pinLength"] = shop_pin_length(db);
  // A computer that has a device token but is not set up has half joined a
  // shop: only finishing the join is offered there.
  bool half_joined = false;
  try {
    auto token = get_setting(db, "cloud.device_token");
    half_joined = token && !token->empty() && !j["initialized"].get<bool>();
  } catch (const AppError&) {
  }
  j["joining"] = half_joined;
  return j;
}

std::string invoice_prefix_for(std::string_view branch_name) {
  char letter = 'C';
  for (char c : branch_name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      letter = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
      break;
    }
  return std::string(1, letter) + "1-";
}

Session write_setup(db::Db& db, const std::string& device_id, const SetupInput& in, const std::string& pin_hash) {
  db::Tx tx(db);
  const std::string now = now_rfc3339();

  const std::string branch_id = new_id();
  db.run("INSERT INTO branches(id, name, address, phone, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
         branch_id, in.branch_name, in.address, in.phone, now);

  std::string owner_role_id;
  auto insert_role = db.prepare(
      "INSERT INTO roles(id, name, is_system, permissions, created_at, updated_at) VALUES (?1, ?2, 1, ?3, ?4, ?4)");
  for (const auto& role : kSystemRoles) {
    std::string id = new_id();
    insert_role.bind_all(id, role.name, permission_map_json(build_permission_map(role.code)).dump(), now);
    insert_role.run();
    insert_role.reset();
    if (std::string_view(role.name) == "Owner") owner_role_id = id;
  }

  const std::string owner_id = new_id();
  db.run("INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5)",
         owner_id, in.owner_name, owner_role_id, pin_hash, now);

  const std::string footer = in.vertical == "pharmacy"
                                 ? "Medicines once sold are returnable within 7 days with receipt, except fridge items."
                                 : "Thank you for shopping with us. Exchange within 7 days with this receipt.";
  const std::pair<const char*, std::string> settings[] = {
      {"business.name", in.business_name},
      {"business.vertical", in.vertical},
      {"business.address", in.address.value_or("")},
      {"business.phone", in.phone.value_or("")},
      {"business.license_no", in.license_no.value_or("")},
      {"business.ntn", ""},
      {"branch.id", branch_id},
      {"branch.name", in.branch_name},
      {"device.name", "Counter 1"},
      {"invoice.prefix", invoice_prefix_for(in.branch_name)},
      {"pos.round_total", "1"},
      {"pos.cashier_discount_limit", "5"},
      {"pos.auto_print", "0"},
      {"receipt.footer", footer},
      {"receipt.show_batch", "1"},
      {"receipt.width", "80"},
      {"printer.receipt", ""},
      {"security.lock_minutes", "5"},
      {"security.pin_length", std::to_string(in.pin.size())},
      {"backup.dir", ""},
      {"initialized", "1"},
  };
  for (const auto& [key, value] : settings) set_setting(db, key, value);

  Session owner = load_session(db, owner_id);
  write_audit(db, owner, device_id, "setup", "business", branch_id,
              "Set up " + in.business_name + " \u00b7 " + in.branch_name);
  tx.commit();
  return owner;
}

Session setup_initialize(AppState& state, SetupInput in) {
  auto ahead = hash_pin_ahead(in.pin);
  auto db = state.lock_db();
  if (is_initialized(*db)) fail_invalid("This computer is already set up.");
  // A half-joined computer belongs to a shop in the cloud already; a set-up
  // of its own would upload a second owner into that shop.
  if (!get_setting_or(*db, "cloud.device_token", "").empty())
    fail_invalid("This computer has started joining a shop. Finish with “Join an existing shop”.");
  in.business_name = trim(in.business_name);
  in.branch_name = trim(in.branch_name);
  in.owner_name = trim(in.owner_name);
  if (in.business_name.empty() || in.branch_name.empty() || in.owner_name.empty())
    fail_invalid("Shop name, branch name and your name are needed.");
  std::string hash = ahead ? std::move(*ahead) : hash_pin(in.pin);
  Session owner = write_setup(*db, state.device_id, in, hash);
  set_session(state, owner);
  return owner;
}

}  // namespace tillane
