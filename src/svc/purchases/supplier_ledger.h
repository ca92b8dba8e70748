// A supplier's account: the balance (the sum of its ledger rows, never
// stored), the ledger lines with their running balance as the supplier page
// shows them, and recording a payment to the supplier. The caller holds the
// database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"
#include "svc/customers/customer_ledger.h"

namespace tillane {

int64_t supplier_balance(db::Db& db, const std::string& supplier_id);

// The supplier's whole ledger, newest first; a row without a note shows its
// due date as the note.
std::vector<LedgerEntry> supplier_ledger(db::Db& db, const std::string& supplier_id);

// {supplier, ledger} of one supplier; Db "Query returned no rows" when missing.
Json get_supplier(db::Db& db, const std::string& id);

struct SupplierPaymentInput {
  std::string supplier_id;
  int64_t amount = 0;
  std::string method;
  std::optional<std::string> note;
};

// "Enter the amount paid." and the upper bound, before anything is locked.
void check_supplier_payment_amount(int64_t amount);

// Checks the amount, then in one transaction writes the payment, the cash
// movement for "cash" and the audit entry; returns the balance after it. The
// caller has checked `suppliers`. An unknown supplier is Db "Query returned no
// rows" and writes nothing.
int64_t pay_supplier_tx(db::Db& db, const Session& session, const std::string& device_id,
                        const SupplierPaymentInput& in);

}  // namespace tillane
