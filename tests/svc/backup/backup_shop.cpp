#include "backup_shop.h"

#include <signal.h>

#include "wiring.h"
#include "db/clock.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "svc/backup/backup_copy.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"
#include "svc/setup/setup_init.h"

namespace tillane::testing {

namespace fs = std::filesystem;

std::shared_ptr<AppState> open_file_state(const fs::path& data_dir) {
  db::Db db = db::Db::open(data_dir / "tillane.db");
  db::configure_main_connection(db);
  db::run_migrations(db);
  return std::make_shared<AppState>("device-test", data_dir, data_dir / "tillane.db", std::make_shared<SyncWake>(),
                                    std::move(db));
}

FileShop::FileShop() : data_dir(dir.path() / "data"), table(registry) {
  fs::create_directories(data_dir);
  state_ptr = open_file_state(data_dir);
  registry.set(state_ptr);
  register_all_commands(table);
  SetupInput in;
  in.vertical = "pharmacy";
  in.business_name = "Shifa Pharmacy";
  in.branch_name = "Gulberg";
  in.owner_name = "Sana";
  in.pin = ShopFixture::kOwnerPin;
  auto db = state().lock_db();
  set_setting(*db, "device.id", state().device_id);
  owner_id = write_setup(*db, state().device_id, in, cached_pin_hash(ShopFixture::kOwnerPin)).user_id;
  auto rid = *db->opt_text("SELECT id FROM roles WHERE name = 'Cashier'");
  cashier_id = new_id();
  db->run(R"(INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at)
             VALUES (?1, 'Bilal', ?2, ?3, 1, ?4, ?4))",
          cashier_id, rid, cached_pin_hash(ShopFixture::kCashierPin), now_rfc3339());
}

void FileShop::sign_in(const std::string& user_id) {
  Session s;
  {
    auto db = state().lock_db();
    s = load_session(*db, user_id);
  }
  set_session(state(), s);
}

void FileShop::set_session_none() { set_session(state(), std::nullopt); }

int64_t FileShop::count(const std::string& sql) { return state().lock_db()->one_i64(sql); }

void write_padded_shops(const std::vector<std::pair<PaddedShop, fs::path>>& shops) {
  FileShop shop;
  auto db = shop.state().lock_db();
  db->exec("CREATE TABLE pad(b)");
  for (const auto& [padded, file] : shops) {
    db->run("DELETE FROM pad");
    db->run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
            "INSERT INTO pad SELECT randomblob(8000) FROM n",
            padded.pad_rows);
    set_setting(*db, "business.name", padded.business);
    BackupCopy copy = backup_to_dir(*db, shop.dir.path() / "made", "manual");
    fs::create_directories(file.parent_path());
    fs::rename(copy.path, file);
  }
}

std::string owner_of(db::Db& db) {
  return *db.opt_text("SELECT u.id FROM users u JOIN roles r ON r.id = u.role_id WHERE r.name = 'Owner'");
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &was_);
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim = was_;
  lim.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &was_);
  signal(SIGXFSZ, SIG_DFL);
}

void touch_file(const fs::path& p, std::chrono::seconds age, const std::string& text) {
  write_file(p, text);
  auto t = fs::file_time_type::clock::now() - age;
  fs::last_write_time(p, t);
}

}  // namespace tillane::testing
