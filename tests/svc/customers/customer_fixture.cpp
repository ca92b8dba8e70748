#include "svc/customers/customer_fixture.h"

#include "db/clock.h"

namespace tillane::testing {

Json CustomerShop::saved(const Json& input) {
  Reply r = save(input);
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value;
}

std::string CustomerShop::customer(const std::string& name, const std::optional<std::string>& phone) {
  Json in = {{"name", name}, {"phone", json_or_null(phone)}};
  return saved(in)["id"].get<std::string>();
}

Json CustomerShop::sale_to(const std::string& customer_id, int64_t tablets, int64_t account, int minutes,
                           const std::optional<std::string>& prescription_id) {
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(minutes));
  Json in = bill(Json::array({line(panadol, tablets)}), tablets * 250 - account);
  in["customerId"] = customer_id;
  if (account > 0) in["payments"].push_back(pay("account", account));
  if (prescription_id) in["prescriptionId"] = *prescription_id;
  Reply r = sell(in);
  set_clock_for_tests(catalogue_now());
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  return r.value;
}

std::string CustomerShop::user_with(const std::map<std::string, std::string>& levels) {
  static int n = 0;
  std::string role = "Test role " + std::to_string(++n);
  {
    auto db = state.lock_db();
    Json perms = Json::object();
    for (const auto& [k, v] : levels) perms[k] = v;
    db->run("INSERT INTO roles(id, name, is_system, permissions, created_at, updated_at) VALUES (?1, ?2, 0, ?3, ?4, ?4)",
            new_id(), role, perms.dump(), now_rfc3339());
  }
  std::string handle = "user of " + role;
  add_user(handle, role, "5555", "Zara");
  return handle;
}

}  // namespace tillane::testing
