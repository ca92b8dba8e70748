// The cash summary of one shift: what its drawer should hold, from the opening
// cash, the cash and other payments of its bills, the cash refunds its user
// gave while it was open and the other cash movements booked to it. Reads
// only; the caller holds the database connection for the whole call.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct ShiftSummary {
  std::string id;
  std::string user_name;
  std::string opened_at;
  int64_t opening_cash = 0;
  int64_t cash_sales = 0;
  int64_t cash_refunds = 0;
  int64_t cash_other = 0;
  int64_t expected_cash = 0;
  int64_t other_payments = 0;
  int64_t bills = 0;
  std::optional<int64_t> last_closing_count;
};

// Db "Query returned no rows" when no shift has the id.
ShiftSummary shift_cash_summary(db::Db& db, const std::string& shift_id);

// {id, userName, openedAt, openingCash, cashSales, cashRefunds, cashOther,
//  expectedCash, otherPayments, bills, lastClosingCount}
Json serialize_shift_summary(const ShiftSummary& s);

// Cash refunded by the shift's user from its opening to its closing (or now).
int64_t shift_cash_refunds(db::Db& db, const std::string& shift_id);
// The signed sum of the cash movements booked to the shift.
int64_t shift_cash_moved(db::Db& db, const std::string& shift_id);
// The counted cash of the most recently closed shift of any user and computer.
std::optional<int64_t> last_closing_count(db::Db& db);

}  // namespace tillane
