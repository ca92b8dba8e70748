// Saving a supplier: adding one (with an optional opening balance on its
// account) or editing one, with the audit entry. The caller holds the
// database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct SupplierInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> contact_person;
  std::optional<std::string> address;
  int64_t terms_days = 0;
  std::optional<std::string> notes;
  std::optional<int64_t> opening_balance;
};

// Reads the `input` record; throws DecodeError on a bad shape. A null
// termsDays is a bad shape: the field is a number when it is sent at all.
SupplierInput decode_supplier_input(const Json& v);

// Checks `suppliers` and the name, then writes the supplier, a new one's
// opening balance and the audit entry in one transaction (a savepoint inside
// a caller's); returns the supplier id. Editing an id that names no supplier
// is refused with "This supplier no longer exists." and writes nothing.
std::string save_supplier_tx(db::Db& db, const Session& session, const std::string& device_id,
                             const SupplierInput& input);

}  // namespace tillane
