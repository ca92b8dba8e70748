// The audit log writer: one append-only row per change, written on the
// caller's connection or transaction so it commits with the change.
#pragma once
#include <optional>
#include <string_view>

#include "db/connection.h"
#include "lib/json.h"
#include "lib/session.h"

namespace tillane {

// Without a session the entry is written as "System" with no user id.
void write_audit(db::Db& db, const std::optional<Session>& session, std::string_view device_id,
                 std::string_view action, std::string_view entity, std::string_view entity_id,
                 std::string_view summary, const std::optional<Json>& details = std::nullopt);

}  // namespace tillane
