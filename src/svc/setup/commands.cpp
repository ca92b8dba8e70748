#include "lib/commands.h"

namespace tillane {

void register_setup_commands(CommandTable& table) {}

}  // namespace tillane
