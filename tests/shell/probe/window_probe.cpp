// The program with the window probe hook: once the page has loaded, the probe
// script calls the channel from inside the page with the injected bridge key;
// its answer is printed as one line and the window closes.
#include <cstdio>
#include <string>

#include "shell/app.h"

int main(int argc, char** argv) {
  tillane::shell::RunHooks hooks;
  hooks.on_probe = [](const std::string& answer) {
    std::printf("window probe: %s\n", answer.c_str());
    std::fflush(stdout);
  };
  return tillane::shell::run_app(argc, argv, hooks);
}
