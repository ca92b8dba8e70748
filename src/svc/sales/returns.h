// Returns against a completed bill: the refund, the stock back into the
// batches the line was sold from (latest expiry first), the return number,
// the account credit and the audit entry, all in one transaction (a
// savepoint inside a caller's). The caller holds the database mutex and has
// passed the `refund` check; `approver` is the name that check gave.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"
#include "svc/sales/return_input.h"
#include "base/text.h"

namespace tillane {

struct ReturnResult {
  std::string return_no;
  int64_t total = 0;
};

// Refunds never add up to more than the bill's total: the bill discount and
// the rounding are shared over the lines in proportion to their totals, and
// the return that takes the last units of a line or of the bill takes
// exactly what is left of it. Entries naming the same line are added up.
ReturnResult create_return(db::Db& db, const Session& session, const std::string& device_id, const ReturnInput& in,
                           const std::optional<std::string>& approver);

Json return_result_json(const ReturnResult& r);

}  // namespace tillane
