#include "app/error_log.h"

#include "db/clock.h"
#include "app/command_table.h"
#include "base/text.h"

#include <fstream>
#include <sstream>
#include <vector>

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

namespace {
bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

}  // namespace

void replay_crash_file(db::Db& db, const std::filesystem::path& data_dir, std::string_view device_id) {
  auto path = data_dir / "crash.txt";
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return;
    text = ss.str();
  }
  if (!valid_utf8(text)) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (size_t i = 0; i < lines.size() && i < 50; ++i) {
    const std::string& l = lines[i];
    std::string message, detail;
    size_t t1 = l.find('\t');
    if (t1 != std::string::npos) {
      size_t t2 = l.find('\t', t1 + 1);
      message = l.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
      if (t2 != std::string::npos) detail = l.substr(t2 + 1);
    }
    try {
      record_error(db, device_id, "app", "Crash: " + message, detail);
    } catch (...) {
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace tillane
