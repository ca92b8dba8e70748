// A computer for sync tests: a set-up shop in a database file of its own in a
// temporary folder, the main connection as the commands use it, and the sync
// connection a pass runs on. Used from one test thread; a fake service's
// handler may use `main` while the test thread waits inside a pass.
#pragma once
#include <string>

#include "db/connection.h"
#include "support/fixture.h"

namespace tillane::testing {

class SyncComputer {
 public:
  // A set-up shop (owner Sana) holding the device token "tok-<name>" unless
  // `connected` is false.
  explicit SyncComputer(const std::string& name = "a", bool connected = true);
  TempDir dir;
  std::filesystem::path db_path;
  std::string device_id;
  db::Db main;
  db::Db sync;

  // A product row written as a command would (queued by the triggers).
  std::string add_product(const std::string& name, const std::optional<std::string>& barcode = std::nullopt);
  int64_t queued();  // entries in sync_changes
  std::string setting(const std::string& key);  // "" when missing
};

}  // namespace tillane::testing
