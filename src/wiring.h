// The program's wiring: which areas fill the command table and which
// services start on the state the set-up step made. Only the program's
// entry points (main, the shell's probes, the suites and benchmarks) use it;
// nothing under src/ includes it.
#pragma once
#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"

namespace tillane {

// Every area's commands: the error log's, then each area's in turn.
void register_all_commands(CommandTable& table);

// Starts the background services of a state fresh from set-up, before any
// command gets it: clears what a killed program left (<data>/tmp, copies cut
// short), then starts the sync worker on a computer connected to the cloud
// and the automatic backup for a shop that is set up. Throws SetupError and
// leaves a crash line, as a failed set-up step does.
void start_services(AppState& state);

// setup_app_in and start_services (tests).
std::shared_ptr<AppState> start_app_in(const std::filesystem::path& data_dir);

}  // namespace tillane
