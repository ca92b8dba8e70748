// Receipt printing, printers and the cash drawer.
#include "app/commands.h"

namespace tillane {

void register_printing_commands(CommandTable& table) {}

}  // namespace tillane
