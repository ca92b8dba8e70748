#include "errors/error_log.h"

#include "db/clock.h"
#include "lib/command_table.h"
#include "lib/text.h"

namespace tillane {

bool record_error(db::Db& db, std::string_view device_id, std::string_view source, std::string_view message,
                  const std::optional<std::string>& detail) {
  std::string msg = utf8_prefix(message, 500);
  std::optional<std::string> det;
  if (detail) det = utf8_prefix(*detail, 4000);
  std::string window_start = format_utc_rfc3339(now() - std::chrono::seconds(600));
  std::string day_start = today_utc();
  auto& count = db.cached(
      "SELECT COUNT(*) FILTER (WHERE message = ?1 AND created_at >= ?2), "
      "COUNT(*) FILTER (WHERE created_at >= ?3) FROM error_log");
  count.bind_all(msg, window_start, day_start);
  if (!count.step()) throw AppError::no_rows();
  int64_t repeats = count.i64(0), today = count.i64(1);
  count.reset();
  if (repeats > 0 || today >= 200) return false;
  auto& ins = db.cached(
      "INSERT INTO error_log(id, source, message, detail, app_version, device_id, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  ins.bind_all(new_id(), source, msg, det, kAppVersion, device_id, now_rfc3339());
  ins.run();
  return true;
}

void register_error_commands(CommandTable& table) {
  table.add("report_error", [](AppState& state, const Args& a) -> Json {
    std::string source = a.text("source");
    std::string message = a.text("message");
    auto detail = a.opt_text("detail");
    auto db = state.lock_db();
    record_error(*db, state.device_id, source == "screen" ? "screen" : "app", message, detail);
    return nullptr;
  });
}

}  // namespace tillane
