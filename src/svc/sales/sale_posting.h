// Completing a sale: the checks and prices of sale_checks, then the invoice
// number, the bill's rows, the stock taken through the stock ledger, the
// payments, the account entry, the prescription's refills and the audit
// entries, all in one transaction. The stored bill is read back inside that
// transaction, so a sale that is answered is a sale that is stored and a
// failure leaves nothing behind. The caller holds the database mutex.
#pragma once
#include <string>

#include "app/app_state.h"
#include "db/connection.h"
#include "svc/sales/sale_checks.h"
#include "svc/sales/sale_input.h"
#include "svc/sales/sale_record.h"

namespace tillane {

// Writes the checked bill inside the caller's open transaction; the new sale id.
std::string post_sale(db::Db& db, const Session& session, const std::string& device_id, const SaleInput& in,
                      const SalePlan& plan);

// The whole sale: the `sell` check, the empty-cart test, then checks, posting
// and the read-back in one transaction. The stored bill as its SaleDetail;
// its answer (sale_json), checked to be writable before COMMIT, is moved to
// *answer when one is given.
SaleDetail complete_sale(AppState& state, db::Db& db, const Session& session, const SaleInput& in,
                         Json* answer = nullptr);

}  // namespace tillane
