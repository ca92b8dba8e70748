#include "app/log.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "app/folders.h"
#include "base/dates.h"

namespace tillane::logging {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "ERROR";
}

std::string format_line(std::chrono::system_clock::time_point at, std::string_view target, Level level,
                        std::string_view message) {
  std::string stamp = format_utc_rfc3339(at);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  std::string line = "[" + stamp.substr(0, 10) + "][" + stamp.substr(11, 8) + "][";
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

LogFile::LogFile(std::filesystem::path path, uint64_t limit) : path_(std::move(path)), limit_(limit) {}

void LogFile::append(std::string_view text) {
  std::error_code ec;
  uint64_t size = std::filesystem::exists(path_, ec) ? std::filesystem::file_size(path_, ec) : 0;
  if (ec) size = 0;
  auto mode = std::ios::binary | std::ios::app;
  if (size + text.size() > limit_) mode = std::ios::binary | std::ios::trunc;
  std::ofstream out(path_, mode);
  if (!out) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

namespace {
struct Logger {
  std::mutex mu;
  std::unique_ptr<LogFile> file;
};
Logger& logger() {
  static Logger l;
  return l;
}
}  // namespace

bool init(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  std::lock_guard g(logger().mu);
  logger().file = std::make_unique<LogFile>(dir / "Tillane.log");
  return true;
}

std::filesystem::path default_log_dir() { return resolve_log_dir(); }

void write(Level level, std::string_view target, std::string_view message) {
  if (level > kLogLevel) return;
  std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
  auto& l = logger();
  std::lock_guard g(l.mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (l.file) l.file->append(line);
}

}  // namespace tillane::logging
