// The rows of the command table for the cloud: connecting, status, conflicts, joining a shop.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_cloud_commands(CommandTable& table);

}  // namespace tillane
