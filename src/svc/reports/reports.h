// The report command's service: every report kind the back end computes for
// a period of local days (sales and profit, staff, generic, manufacturer,
// prescriptions, the controlled register, purchases, expenses) and the two
// that ignore the period (movement, valuation). Reads only, on the connection
// the command holds locked; keeps nothing between calls.
#pragma once
#include <string>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// The kind's result. Invalid "Unknown report." for any other kind; Forbidden
// for "valuation" without view_profit. Cost and profit values are null
// without view_profit. The caller has checked the right to see the report.
Json run_report(db::Db& db, const Session& session, const std::string& kind, const std::string& from,
                const std::string& to);

}  // namespace tillane
