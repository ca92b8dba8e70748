// The Supplier record as every supplier command sends it, read through the
// one statement that adds what the shop owes, the next due date, the last
// purchase and this year's purchases. Plain functions over the caller's
// connection; the caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct Supplier {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> contact_person;
  std::optional<std::string> address;
  int64_t terms_days = 0;
  std::optional<std::string> notes;
  int64_t payable = 0;
  std::optional<std::string> next_due;
  std::optional<std::string> last_purchase;
  int64_t bought_ytd = 0;
};

// The seven stored columns and the four computed ones, ending with
// "FROM suppliers s". Parameter ?1 is the year whose purchases count in
// bought_ytd.
extern const char* const SUPPLIER_SELECT;

Supplier supplier_from_row(const db::Stmt& st);

// Every active supplier by name, case aside.
std::vector<Supplier> list_suppliers(db::Db& db);
// One supplier by id, active or not; Db "Query returned no rows" when missing.
Supplier load_supplier(db::Db& db, const std::string& id);

Json supplier_json(const Supplier& s);
Json suppliers_json(const std::vector<Supplier>& list);

}  // namespace tillane
