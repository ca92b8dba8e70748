// Saving a customer: adding or editing, the checks on who may give credit,
// wholesale prices and an opening balance, and the audit entry. Used by the
// save_customer command and, once per row, by the customer import. The
// caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"
#include "svc/customers/customer_record.h"

namespace tillane {

struct CustomerInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> allergies;
  std::vector<std::string> tags;
  bool credit_allowed = false;
  std::optional<std::string> price_tier;
  std::optional<std::string> notes;
  std::optional<int64_t> opening_balance;
};

// Reads the `input` record; throws DecodeError on a bad shape.
CustomerInput decode_customer_input(const Json& v);

// Whether the save looks through the other active customers for the phone.
// DoneByCaller is for a caller that, holding the connection, has made sure
// that no active customer's phone has the same digits (the customer import);
// it spares a scan of every customer per saved row.
enum class PhoneCheck { Scan, DoneByCaller };

// Checks, writes in its own transaction (a savepoint inside a caller's) and
// returns the customer as read back. Editing an id that names no customer is
// refused with "This customer no longer exists." and writes nothing.
Customer save_customer_tx(db::Db& db, const Session& session, const std::string& device_id,
                          const CustomerInput& input, PhoneCheck phone_check = PhoneCheck::Scan);

}  // namespace tillane
