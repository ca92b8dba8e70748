// The rows of the command table for the reports and the dashboard.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_report_commands(CommandTable& table);

}  // namespace tillane
