// The rows of the command table for selling.
#pragma once
#include "app/command_table.h"

namespace tillane {

// The sale and the bill lookup (sale_commands.cpp).
void register_sale_commands(CommandTable& table);
// History, held bills and returns (bill_commands.cpp).
void register_bill_commands(CommandTable& table);
// Cash shifts and expenses (shift_commands.cpp).
void register_shift_commands(CommandTable& table);

}  // namespace tillane
