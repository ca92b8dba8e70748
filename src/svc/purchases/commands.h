// The rows of the command table for suppliers, their ledger and purchases.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_purchase_commands(CommandTable& table);

}  // namespace tillane
