#include "svc/backup/backup_now.h"

#include <system_error>

#include "db/clock.h"

namespace tillane {

BackupStatus backup_status(db::Db& db, const std::filesystem::path& data_dir) {
  BackupStatus out;
  auto dir = backup_dir(db, data_dir);
  std::error_code ec;
  auto size = std::filesystem::file_size(data_dir / "tillane.db", ec);
  out.db_size = ec ? 0 : static_cast<int64_t>(size);
  out.dir = path_text(dir);
  out.files = list_backup_files(dir);
  return out;
}

Json backup_status_json(const BackupStatus& s) {
  Json files = Json::array();
  for (const auto& f : s.files) files.push_back(backup_file_json(f));
  Json j = Json::object();
  j["dir"] = s.dir;
  j["files"] = std::move(files);
  j["dbSize"] = s.db_size;
  return j;
}

BackupFile backup_now(db::Db& db, const Session& s, const std::string& device_id,
                      const std::filesystem::path& data_dir) {
  BackupCopy copy = backup_to_dir(db, backup_dir(db, data_dir), "manual");
  std::string path = path_text(copy.path);
  write_audit(db, std::optional<Session>(s), device_id, "backup", "backup", "",
              "Backup saved · " + path + " · " + std::to_string(size_kib(copy.size)) + " KB");
  return {path, path_text(copy.path.filename()), copy.size, local_rfc3339(now())};
}

BackupFile backup_now(AppState& state, const Session& s) {
  std::error_code ec;
  if (state.db_path.empty() || !std::filesystem::is_regular_file(state.db_path, ec)) {
    auto db = state.lock_db();
    return backup_now(*db, s, state.device_id, state.data_dir);
  }
  // Copied and checked from a snapshot on a connection of its own, so other
  // commands go on; the database mutex is taken for the audit entry alone.
  BackupCopy copy;
  {
    db::Db source = open_copy_source(state.db_path);
    copy = backup_to_dir(source, backup_dir(source, state.data_dir), "manual");
  }
  std::string path = path_text(copy.path);
  auto db = state.lock_db();
  write_audit(*db, std::optional<Session>(s), state.device_id, "backup", "backup", "",
              "Backup saved · " + path + " · " + std::to_string(size_kib(copy.size)) + " KB");
  return {path, path_text(copy.path.filename()), copy.size, local_rfc3339(now())};
}

}  // namespace tillane
