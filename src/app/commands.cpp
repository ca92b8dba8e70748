#include "app/commands.h"

#include "app/error_log.h"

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

}  // namespace tillane
