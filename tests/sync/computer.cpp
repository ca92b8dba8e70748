#include "sync/computer.h"

#include "db/migrations.h"
#include "db/settings.h"
#include "support/shop.h"
#include "svc/setup/setup_init.h"
#include "sync/worker.h"

namespace tillane::testing {

SyncComputer::SyncComputer(const std::string& name, bool connected) {
  db_path = dir.path() / "tillane.db";
  main = db::Db::open(db_path);
  db::configure_main_connection(main);
  db::run_migrations(main);
  device_id = new_id();
  set_setting(main, "device.id", device_id);
  SetupInput in;
  in.vertical = "pharmacy";
  in.business_name = "Shifa Pharmacy";
  in.branch_name = "Gulberg";
  in.owner_name = "Sana";
  in.pin = ShopFixture::kOwnerPin;
  write_setup(main, device_id, in, cached_pin_hash(ShopFixture::kOwnerPin));
  if (connected) set_setting(main, "cloud.device_token", "tok-" + name);
  sync = sync::open_sync_connection(db_path);
}

std::string SyncComputer::add_product(const std::string& name, const std::optional<std::string>& barcode) {
  std::string id = new_id();
  std::string now = now_rfc3339();
  main.run("INSERT INTO products(id, name, barcode, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", id, name,
           barcode, now);
  return id;
}

int64_t SyncComputer::queued() { return main.one_i64("SELECT COUNT(*) FROM sync_changes"); }

std::string SyncComputer::setting(const std::string& key) { return get_setting(main, key).value_or(""); }

}  // namespace tillane::testing
