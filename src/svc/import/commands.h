// The rows of the command table for the import's preview, run and templates.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_import_commands(CommandTable& table);

}  // namespace tillane
