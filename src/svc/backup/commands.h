// The rows of the command table for backup copies, protected files and the restore.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_backup_commands(CommandTable& table);

}  // namespace tillane
