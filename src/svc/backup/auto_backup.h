// The automatic backup: at program start and then every hour while the program
// runs, on its own thread and its own connection (never the shared one), a
// copy of kind "auto" when the shop is set up and the newest copy in the backup
// folder is over 20 hours old, missing or dated in the future. Failures are
// only logged.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

#include "db/clock.h"

namespace tillane {

inline constexpr std::chrono::seconds kAutoBackupAge{72'000};
// How often a running program looks again whether a copy is due.
inline constexpr std::chrono::minutes kAutoBackupRecheck{60};

struct AutoBackupOptions {
  std::chrono::milliseconds interval{kAutoBackupRecheck};
  // For tests: the loop returns after the wait in which this became true.
  const std::atomic<bool>* stop = nullptr;
};

// Whether a copy is due, given the newest copy's last-write time (none when
// the folder holds no copy or the time cannot be read).
bool auto_backup_due(std::optional<SysTime> newest, SysTime now);

// The body of the thread. Never throws.
void run_auto_backup(const std::filesystem::path& db_path, const std::filesystem::path& data_dir);

// run_auto_backup at once and again after every interval; returns only when
// told to stop.
void run_auto_backup_loop(const std::filesystem::path& db_path, const std::filesystem::path& data_dir,
                          AutoBackupOptions options = {});

// Starts run_auto_backup_loop on a detached thread, which ends with the process.
void start_auto_backup(std::filesystem::path db_path, std::filesystem::path data_dir);

}  // namespace tillane
