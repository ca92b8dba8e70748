// The rows of the command table for staff and access.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_setup_commands(CommandTable& table);

}  // namespace tillane
