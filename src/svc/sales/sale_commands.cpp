// The sale and bill lookup commands.
#include "app/commands.h"

namespace tillane {

void register_sale_commands(CommandTable& table) {}

}  // namespace tillane
