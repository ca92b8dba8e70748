// The program: the shell run with every area's commands and services.
#include "shell/app.h"
#include "wiring.h"

int main(int argc, char** argv) {
  return tillane::shell::run_app(argc, argv, {tillane::register_all_commands, tillane::start_services});
}
