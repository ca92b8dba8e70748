// The set-up step: chooses the data folder, installs the crash capture, opens
// and upgrades the database, keeps the device id, replays crash.txt, starts
// the WAL checkpoints and makes the application state. Which services then
// start on that state is the program's wiring (src/wiring.h), not set-up's.
#pragma once
#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/folders.h"

namespace tillane {

// Runs the set-up step; returns the state to register. Throws SetupError.
std::shared_ptr<AppState> setup_app();
// The same for a given data folder (tests).
std::shared_ptr<AppState> setup_app_in(const std::filesystem::path& data_dir);

}  // namespace tillane
