// Stock adjustments: one ledger movement of kind "adjustment" and its audit
// entry in one transaction, and the list of the latest adjustments.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

struct AdjustInput {
  std::string product_id;
  std::string batch_id;
  int64_t qty = 0;
  std::string reason;
  std::optional<std::string> note;
};
AdjustInput decode_adjust_input(const Json& v);

// The caller has checked `adjust_stock`. Invalid for a zero quantity or a
// change that would leave the batch below zero; Db when the batch is not the product's.
void adjust_stock(db::Db& db, const Session& session, const std::string& device_id, const AdjustInput& in);

// The latest 300 adjustments, newest first; values 0 without view_profit.
Json list_adjustments(db::Db& db, const Session& session);

}  // namespace tillane
