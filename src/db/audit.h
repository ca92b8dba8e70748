// The audit log writer: one append-only row per change, written on the
// caller's connection or transaction so it commits with the change.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "base/json.h"

namespace tillane {

// Who made a change. Without one the entry is written as "System" with no
// user id; the application core turns its session into one.
struct AuditUser {
  std::string user_id;
  std::string name;
};

void write_audit(db::Db& db, const std::optional<AuditUser>& user, std::string_view device_id,
                 std::string_view action, std::string_view entity, std::string_view entity_id,
                 std::string_view summary, const std::optional<Json>& details = std::nullopt);

}  // namespace tillane
