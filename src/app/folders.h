// The program's per-user folders: the data folder and the log folder.
#pragma once
#include <filesystem>
#include <stdexcept>

namespace tillane {

// The application identifier: names the per-user data and log folders. Never change it.
inline constexpr const char* kAppIdentifier = "in.tillane.pos";

// A failed set-up step; its text follows "Failed to setup app: ".
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// TILLANE_DATA_DIR as given (an empty value included), or else
// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
// Throws SetupError when there is no home folder to fall back on.
std::filesystem::path resolve_data_dir();
// $XDG_STATE_HOME (default ~/.local/state) / identifier / "logs".
std::filesystem::path resolve_log_dir();

}  // namespace tillane
