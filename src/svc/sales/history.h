// The sales history: completed bills of a range of local business days, with
// a text search and a customer filter, plus the count and sum of every bill
// that matches. Read only; the caller holds the database mutex for both
// statements, so rows and totals see one state of the database.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct SalesFilter {
  std::optional<std::string> from;  // local "YYYY-MM-DD"; today when absent
  std::optional<std::string> to;
  std::optional<std::string> q;
  std::optional<std::string> customer_id;
  std::optional<int64_t> limit;  // 300 when absent; negative means no limit
};
SalesFilter decode_sales_filter(const Json& v);

// {rows, count, total}: rows newest first, at most the limit.
Json list_sales(db::Db& db, const SalesFilter& filter);

}  // namespace tillane
