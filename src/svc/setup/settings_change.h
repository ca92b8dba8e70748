// Settings changes from the settings screen: only the listed keys, only the
// values that differ, one audit entry per change, all in one transaction.
// Callers check the settings permission and hold the database connection.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// True for the keys update_settings accepts.
bool is_changeable_setting(std::string_view key);

// Refuses the whole call with "Unknown setting {key}." for any other key, and
// a `backup.dir` that is not a folder to keep copies in (data_dir given).
void update_settings(db::Db& db, const Session& s, const std::string& device_id,
                     const std::map<std::string, std::string>& values, const std::filesystem::path& data_dir = {});

}  // namespace tillane
