// The set-up step: chooses the data folder, installs the crash capture, opens
// and upgrades the database, keeps the device id, replays crash.txt, starts
// the background threads and registers the application state.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/app_state.h"

namespace tillane {

// The application identifier: names the per-user data and log folders. Never change it.
inline constexpr const char* kAppIdentifier = "in.tillane.pos";

// A failed set-up step; its text follows "Failed to setup app: ".
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// TILLANE_DATA_DIR as given (an empty value included), or else
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
std::filesystem::path resolve_data_dir();
// $XDG_STATE_HOME (default ~/.local/state) / identifier / "logs".
std::filesystem::path resolve_log_dir();

// Runs the set-up step; returns the state to register. Throws SetupError.
std::shared_ptr<AppState> setup_app();
// The same for a given data folder (tests).
std::shared_ptr<AppState> setup_app_in(const std::filesystem::path& data_dir);

}  // namespace tillane
