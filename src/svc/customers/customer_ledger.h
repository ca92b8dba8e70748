// A customer's account: the balance (the sum of its ledger rows, never
// stored), the ledger lines with their running balance, and receiving a
// payment. The ledger helpers also serve the supplier account. The caller
// holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct LedgerEntry {
  std::string id;
  std::string created_at;
  std::string kind;
  int64_t amount = 0;
  std::optional<std::string> note;
  int64_t balance = 0;  // the running total after this row
  std::optional<std::string> user_name;
};

int64_t customer_balance(db::Db& db, const std::string& customer_id);

// Rows of a ledger query selecting id, created_at, kind, amount, note and the
// user's name, oldest first; `balance` is left 0.
std::vector<LedgerEntry> load_ledger_rows(db::Stmt& st, const std::string& param);
// Sets each entry's running balance, starting from 0.
std::vector<LedgerEntry> with_running_balance(std::vector<LedgerEntry> rows);
// Writes the member "ledger" holding the entries in the list's order.
void serialize_ledger(Json& object, const std::vector<LedgerEntry>& entries);

// The customer's whole ledger, newest first.
std::vector<LedgerEntry> customer_ledger(db::Db& db, const std::string& customer_id);

struct PaymentInput {
  std::string customer_id;
  int64_t amount = 0;
  std::string method;
  std::optional<std::string> note;
};

// Checks the amount, then in one transaction writes the payment, the cash
// movement for "cash" and the audit entry; returns the new balance. The
// caller has checked `sell`. An unknown customer is Db "Query returned no rows".
int64_t receive_customer_payment(db::Db& db, const Session& session, const std::string& device_id,
                                 const PaymentInput& in);
// "Enter the amount received." and the upper bound, before anything is locked.
void check_payment_amount(int64_t amount);

}  // namespace tillane
