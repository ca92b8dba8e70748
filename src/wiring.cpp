#include "wiring.h"

#include <string>

#include "app/error_log.h"
#include "app/setup.h"
#include "db/settings.h"
#include "errors/crash.h"
#include "svc/backup/auto_backup.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/commands.h"
#include "svc/backup/protected_backup.h"
#include "svc/customers/commands.h"
#include "svc/import/commands.h"
#include "svc/printing/commands.h"
#include "svc/products/commands.h"
#include "svc/purchases/commands.h"
#include "svc/reports/commands.h"
#include "svc/reports/stock_summary.h"
#include "svc/rx/commands.h"
#include "svc/sales/commands.h"
#include "svc/setup/commands.h"
#include "sync/commands.h"
#include "sync/worker.h"

namespace tillane {

void register_all_commands(CommandTable& table) {
  register_error_commands(table);
  register_setup_commands(table);
  register_product_commands(table);
  register_sale_commands(table);
  register_bill_commands(table);
  register_shift_commands(table);
  register_printing_commands(table);
  register_customer_commands(table);
  register_rx_commands(table);
  register_backup_commands(table);
  register_purchase_commands(table);
  register_report_commands(table);
  register_import_commands(table);
  register_cloud_commands(table);
}

void start_services(AppState& state) {
  try {
    // A command killed mid-way may have left a decrypted copy in <data>/tmp.
    if (!state.data_dir.empty()) remove_tmp_dir(state.data_dir);
    bool connected = false;
    bool set_up = false;
    {
      auto db = state.lock_db();
      // Copies cut short by a killed program, before a new copy can start.
      remove_unfinished_copies(backup_dir(*db, state.data_dir));
      try {
        connected = get_setting(*db, "cloud.device_token").has_value();
      } catch (const AppError&) {
      }
      try {
        set_up = is_initialized(*db);
      } catch (const AppError&) {
      }
      // The dashboard's stock copy is read on a thread of its own; the lock
      // is held only to start it.
      if (set_up) start_stock_copy(*db);
    }
    // The worker runs on a computer connected to the cloud; connecting starts
    // it on the others.
    if (connected) sync::start_sync_worker(state.db_path, state.sync_wake);
    // The automatic backup makes nothing before set-up is finished, so it is
    // only started for a shop that is set up.
    if (set_up) start_auto_backup(state.db_path, state.data_dir);
  } catch (const std::exception& e) {
    record_crash(std::string("Failed to setup app: ") + e.what(), __FILE__, __LINE__);
    throw SetupError(e.what());
  }
}

std::shared_ptr<AppState> start_app_in(const std::filesystem::path& data_dir) {
  auto state = setup_app_in(data_dir);
  start_services(*state);
  return state;
}

}  // namespace tillane
