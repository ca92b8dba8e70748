// The automatic backup: once per program start, on its own thread and its own
// connection (never the shared one), a copy of kind "auto" when the shop is set
// up and the newest copy in the backup folder is over 20 hours old, missing or
// dated in the future. Failures are only logged.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>

#include "db/clock.h"

namespace tillane {

inline constexpr std::chrono::seconds kAutoBackupAge{72'000};

// Whether a copy is due, given the newest copy's last-write time (none when
// the folder holds no copy or the time cannot be read).
bool auto_backup_due(std::optional<SysTime> newest, SysTime now);

// The body of the thread. Never throws.
void run_auto_backup(const std::filesystem::path& db_path, const std::filesystem::path& data_dir);

// Starts run_auto_backup on a detached thread.
void start_auto_backup(std::filesystem::path db_path, std::filesystem::path data_dir);

}  // namespace tillane
