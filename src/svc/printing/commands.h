// The rows of the command table for receipts, printers and the cash drawer.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_printing_commands(CommandTable& table);

}  // namespace tillane
