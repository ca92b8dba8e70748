// The rows of the command table for prescriptions, their photos and doctors.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_rx_commands(CommandTable& table);

}  // namespace tillane
