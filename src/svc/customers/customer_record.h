// The Customer record as every customer command sends it, read through the
// one statement that computes the balance and visit figures. Plain functions
// over the caller's connection; the caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct Customer {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> allergies;
  std::vector<std::string> tags;
  bool credit_allowed = false;
  std::string price_tier;
  std::optional<std::string> notes;
  int64_t balance = 0;
  int64_t visits = 0;
  int64_t lifetime = 0;
  std::optional<std::string> last_visit;
  std::string created_at;
  bool refill_due = false;
};

// The customer columns and the four computed ones, ending with "FROM customers c".
extern const char* const CUSTOMER_SELECT;

// One row of CUSTOMER_SELECT (or of a sub-select of it with the same columns).
Customer customer_from_row(const db::Stmt& st);
// The stored tags text as a list; anything but an array of texts reads as none.
std::vector<std::string> parse_tags(const std::optional<std::string>& text);

// One customer by id, active or not; Db "Query returned no rows" when missing.
Customer load_customer(db::Db& db, const std::string& id);

Json customer_json(const Customer& c);
Json customers_json(const std::vector<Customer>& list);

}  // namespace tillane
