// Test fixtures: a fresh database with every schema script applied, and a
// temporary data folder that is removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/clock.h"
#include "db/connection.h"
#include "app/app_state.h"

namespace tillane::testing {

// A temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A UTC time from its calendar fields.
SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0);

// A file's whole content (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Replaces a file's content with text.
void write_file(const std::filesystem::path& path, const std::string& text);

// An in-memory database at the current schema version.
db::Db fresh_db();

// An AppState over a fresh in-memory database.
std::shared_ptr<AppState> fresh_state(const std::string& device_id = "device-test");

}  // namespace tillane::testing
