// A set-up shop on a real database file in a temporary data folder, for the
// backup tests: the same owner and cashier as ShopFixture, the full command
// table, and helpers to put files with chosen times into a folder.
#pragma once
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "support/fixture.h"
#include "support/shop.h"

namespace tillane::testing {

class FileShop {
 public:
  FileShop();
  FileShop(const FileShop&) = delete;

  TempDir dir;
  std::filesystem::path data_dir;
  std::shared_ptr<AppState> state_ptr;
  StateRegistry registry;
  CommandTable table;
  std::string owner_id;
  std::string cashier_id;

  AppState& state() { return *state_ptr; }
  void sign_in(const std::string& user_id);
  void set_session_none();
  Reply call(std::string_view command, const Json& args = Json::object()) { return table.call(command, args); }
  int64_t count(const std::string& sql);
};

// An application state on the database of an existing data folder, migrated,
// with no one signed in.
std::shared_ptr<AppState> open_file_state(const std::filesystem::path& data_dir);

// One database of a padded shop: its business name and how many 8 KB rows
// its table "pad" holds, so a copy of it takes a while and its data is known.
struct PaddedShop {
  std::string business;
  int pad_rows;
};
// Writes each shop as a whole database file (all with the same owner, PIN
// ShopFixture::kOwnerPin) and leaves no connection open, for tests that fork.
void write_padded_shops(const std::vector<std::pair<PaddedShop, std::filesystem::path>>& shops);

// The owner's user id in a shop's database.
std::string owner_of(db::Db& db);

// Runs `f` on its own thread; false when it has not returned within ten
// seconds (the blocked thread is then left behind), so a call that hangs on a
// pipe fails its test instead of hanging the suite.
template <class F>
bool returns_promptly(F f) {
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  std::thread([f, done] {
    f();
    done->set_value();
  }).detach();
  return ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// A limit on the size of files this process writes, standing in for a full
// disk while it lives (a write past it fails with EFBIG, not a signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  rlimit was_{};
};

// Writes a file and sets its last-write time to `age` before now.
void touch_file(const std::filesystem::path& p, std::chrono::seconds age, const std::string& text = "x");

}  // namespace tillane::testing
