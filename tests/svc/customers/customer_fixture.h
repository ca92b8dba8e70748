// A pharmacy for customer and prescription tests: the sale shop's catalogue
// and customers, plus helpers to save customers through save_customer, sell
// to a customer at a chosen time, and sign in a user of a made-up role.
#pragma once
#include <chrono>
#include <map>
#include <string>

#include "svc/sales/sale_fixture.h"

namespace tillane::testing {

class CustomerShop : public SaleShop {
 public:
  Reply save(const Json& input) { return call("save_customer", {{"input", input}}); }
  // Saves a customer that must be accepted; the customer record.
  Json saved(const Json& input);
  // Adds a customer by name and phone through save_customer; the id.
  std::string customer(const std::string& name, const std::optional<std::string>& phone = std::nullopt);

  // A completed sale of Panadol tablets to the customer, `minutes` after the
  // pinned time, `account` paisa of it on the account and the rest in cash;
  // the sale record.
  Json sale_to(const std::string& customer_id, int64_t tablets, int64_t account = 0, int minutes = 0,
               const std::optional<std::string>& prescription_id = std::nullopt);

  // Adds a user whose role has exactly these levels; the user's handle.
  std::string user_with(const std::map<std::string, std::string>& levels);
  // Signs in such a new user; the session.
  Session sign_in_with(const std::map<std::string, std::string>& levels) { return sign_in(user_with(levels)); }

  // Every row of the database, for "nothing was written".
  std::string writes() { return every_row(); }
};

}  // namespace tillane::testing
