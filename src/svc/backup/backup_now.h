// The backup listing and the manual copy of the backup commands.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"
#include "svc/backup/backup_copy.h"

namespace tillane {

struct BackupStatus {
  std::string dir;
  std::vector<BackupFile> files;
  int64_t db_size = 0;
};

// The backup folder, its listing and the size of tillane.db (0 when unreadable).
BackupStatus backup_status(db::Db& db, const std::filesystem::path& data_dir);
Json backup_status_json(const BackupStatus& s);

// A "manual" copy with its audit entry; `modified` is the time of the call.
BackupFile backup_now(db::Db& db, const Session& s, const std::string& device_id,
                      const std::filesystem::path& data_dir);

// The command: the copy from a read snapshot on a connection of its own on
// state.db_path, the database mutex held only for the audit entry (a state
// with no database file copies under the mutex instead).
BackupFile backup_now(AppState& state, const Session& s);

}  // namespace tillane
