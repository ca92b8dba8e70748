// The rows of the command table for customers, their ledger and payments.
#pragma once
#include "app/command_table.h"

namespace tillane {

void register_customer_commands(CommandTable& table);

}  // namespace tillane
