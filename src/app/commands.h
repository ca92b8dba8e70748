// Fills the command table with every command built so far. Each area adds its
// own rows through its register_*_commands function.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_all_commands(CommandTable& table);

// Per-area registration, defined in each area's commands.cpp.
void register_setup_commands(CommandTable& table);    // staff and access
void register_product_commands(CommandTable& table);  // catalogue and stock
void register_sale_commands(CommandTable& table);     // the sale, bill lookup
void register_bill_commands(CommandTable& table);     // history, held bills, returns
void register_shift_commands(CommandTable& table);    // cash shifts and expenses
void register_printing_commands(CommandTable& table); // receipts, printers, drawer
void register_customer_commands(CommandTable& table); // customers, their ledger and payments
void register_rx_commands(CommandTable& table);       // prescriptions, their photos, doctors
void register_backup_commands(CommandTable& table);   // backup copies, protected files, restore
void register_purchase_commands(CommandTable& table); // suppliers, their ledger, purchases
void register_report_commands(CommandTable& table);   // reports and the dashboard
void register_import_commands(CommandTable& table);   // import preview, run and templates
void register_cloud_commands(CommandTable& table);    // cloud connect, status, conflicts, joining a shop

}  // namespace tillane
