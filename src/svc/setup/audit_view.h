// The audit-log reader: newest entries first, narrowed by action group, text
// and person. Caller checks audit_log and holds the database connection.
#pragma once
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/json.h"

namespace tillane {

struct AuditQuery {
  std::optional<std::string> q;
  std::optional<std::string> group;
  std::optional<std::string> user_id;
  std::optional<int64_t> limit;  // 300 when absent; negative: no limit
};

// [{id, createdAt, userName, action, summary, deviceId}]
Json list_audit(db::Db& db, const AuditQuery& query);

}  // namespace tillane
