// The rows of the command table for the catalogue and stock.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_product_commands(CommandTable& table);

}  // namespace tillane
