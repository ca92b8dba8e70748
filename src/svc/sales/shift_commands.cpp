// Cash shift and expense commands.
#include "app/commands.h"

namespace tillane {

void register_shift_commands(CommandTable& table) {}

}  // namespace tillane
