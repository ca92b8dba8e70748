#include "lib/commands.h"

namespace tillane {

void register_product_commands(CommandTable& table) {}

}  // namespace tillane
