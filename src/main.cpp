#include <cstdio>
#include <exception>

#include "lib/command_table.h"
#include "lib/commands.h"
#include "lib/setup.h"

// Placeholder entry point until the shell lands: runs the set-up step only.
int main() {
  try {
    auto state = tillane::setup_app();
    std::printf("Tillane set up in %s\n", state->data_dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    return 101;
  }
  return 0;
}
