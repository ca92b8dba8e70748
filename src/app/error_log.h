// The error log writer: problems of this computer kept in error_log and sent
// to the cloud through the change queue. It cuts long texts by characters,
// skips a repeat of a message within 600 seconds and stops at 200 rows per
// UTC day. No lock, no transaction of its own.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tillane {

inline constexpr const char* kAppVersion = "0.6.0";

// True when a row was written; false when suppressed. Throws AppError Db.
bool record_error(db::Db& db, std::string_view device_id, std::string_view source, std::string_view message,
                  const std::optional<std::string>& detail);

// Records the first 50 lines of crash.txt with source "app" and deletes the
// file. Every failure is ignored.
void replay_crash_file(db::Db& db, const std::filesystem::path& data_dir, std::string_view device_id);

class CommandTable;
// Adds report_error to the table.
void register_error_commands(CommandTable& table);

}  // namespace tillane
