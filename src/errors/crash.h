// Crash capture: one line per crash appended to crash.txt in the data folder
// (time, message, place; tab-separated), replayed into the error log at the
// next start (app/error_log.h). Installed once by the set-up step; covers every thread through
// std::set_terminate and the fatal signals.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tillane {

// Remembers the data folder and installs the process-wide handlers.
void install_crash_capture(const std::filesystem::path& data_dir);
// Appends one crash line; does nothing before the capture is installed.
// Safe to call from any thread.
void record_crash(std::string_view message, std::string_view file, int line);
// The crash line for a message and place at the current time.
std::string crash_line(std::string_view message, std::string_view place);
}  // namespace tillane
