#include "support/fixture.h"

#include <malloc.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "db/extra_indexes.h"
#include "db/migrations.h"

namespace tillane::testing {

namespace {
// Every test sees the shop's own zone unless it sets another, also when the
// test binary is run by hand rather than through ctest.
const bool kZonePinned = [] {
  ::setenv("TZ", "Asia/Karachi", 0);
  ::tzset();
  return true;
}();
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("tillane-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ZoneFor::ZoneFor(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ZoneFor::~ZoneFor() {
  if (saved_)
    setenv("TZ", saved_->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

size_t memory_figure(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

size_t peak_memory_rise(const std::function<void()>& fn) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const size_t base = memory_figure("VmRSS");
  fn();
  const size_t peak = memory_figure("VmHWM");
  return peak > base ? peak - base : 0;
}

db::Db fresh_db() {
  auto db = db::Db::open_memory();
  db.exec("PRAGMA foreign_keys=ON;");
  db::run_migrations(db);
  db::ensure_extra_indexes(db);  // as the program does at every open
  return db;
}

std::shared_ptr<AppState> fresh_state(const std::string& device_id) {
  return std::make_shared<AppState>(device_id, "", "", std::make_shared<SyncWake>(), fresh_db());
}

db::Db open_command_connection(const std::filesystem::path& path) {
  db::Db db = db::Db::open(path);
  db::configure_main_connection(db);
  db::run_migrations(db);
  return db;
}

db::Db open_second_connection(const std::filesystem::path& path) {
  db::Db db = db::Db::open(path);
  db.exec("PRAGMA busy_timeout=5000;");
  return db;
}

}  // namespace tillane::testing
