// The program's log: records at Warn and above go to standard output and to
// Tillane.log in the per-user log folder, one line each:
//   [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message      (UTC)
// The file is kept under 40,000 bytes: a write that would make it larger
// starts a new, empty file with that write. Safe to call from any thread;
// before init() records go to standard output only.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace tillane::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

inline constexpr uint64_t kLogFileLimit = 40'000;
inline constexpr Level kLogLevel = Level::Warn;

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One log line, newline included.
std::string format_line(std::chrono::system_clock::time_point at, std::string_view target, Level level,
                        std::string_view message);

// A log file with the size rule. Not thread-safe on its own; the logger
// serialises writes.
class LogFile {
 public:
  explicit LogFile(std::filesystem::path path, uint64_t limit = kLogFileLimit);
  // Appends text, first starting a new file if the text would pass the limit.
  // Failures to write are ignored: logging never stops the program.
  void append(std::string_view text);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  uint64_t limit_;
};

// Opens <dir>/Tillane.log (creating dir) as the second output. Returns false
// when the folder cannot be made; standard output still works then.
bool init(const std::filesystem::path& dir);
// The per-user log folder: $XDG_STATE_HOME (default ~/.local/state)/in.tillane.pos/logs.
std::filesystem::path default_log_dir();

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }

}  // namespace tillane::logging
