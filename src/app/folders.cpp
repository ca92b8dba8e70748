#include "app/folders.h"

#include <cstdlib>

namespace tillane {

namespace {
// An XDG base folder: the variable when it holds an absolute path (relative
// values are to be ignored), else the default under the home folder.
std::filesystem::path xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw SetupError("could not determine the home folder");
  return std::filesystem::path(home) / fallback;
}
}  // namespace

std::filesystem::path resolve_data_dir() {
  if (const char* v = std::getenv("TILLANE_DATA_DIR")) return std::filesystem::path(v);
  return xdg_dir("XDG_DATA_HOME", ".local/share") / kAppIdentifier;
}

std::filesystem::path resolve_log_dir() {
  return xdg_dir("XDG_STATE_HOME", ".local/state") / kAppIdentifier / "logs";
}

}  // namespace tillane
