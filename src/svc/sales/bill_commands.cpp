// Sales history, held bills, cleared carts and returns.
#include "app/commands.h"

namespace tillane {

void register_bill_commands(CommandTable& table) {}

}  // namespace tillane
