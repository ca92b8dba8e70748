// Crash capture: one line per crash appended to crash.txt in the data folder
// (time, message, place; tab-separated), replayed into the error log at the
// next start (app/error_log.h). Installed once by the set-up step; covers every
// thread through std::set_terminate and the fatal signals.
//
// The signal handler uses only async-signal-safe calls (openat, write, close,
// clock_gettime, sigaction, raise) on the folder descriptor and buffers made
// by install, so a crash inside the allocator or inside any lock still leaves
// its line and ends the process with the signal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tillane {

// Opens the data folder for the handlers and installs them process-wide.
// Installing again points the capture at the new folder.
void install_crash_capture(const std::filesystem::path& data_dir);
// Appends one crash line; does nothing before the capture is installed.
// Safe to call from any thread (not from a signal handler).
void record_crash(std::string_view message, std::string_view file, int line);

// The time field of a crash line: UTC "YYYY-MM-DDTHH:MM:SS.mmmZ" for a moment
// given in milliseconds since 1970, written into `out` without allocating.
inline constexpr std::size_t kCrashTimeSize = 24;
void format_crash_time(int64_t unix_ms, char* out);
// The crash line for a message and place at that moment: tabs and line feeds
// of the message become spaces; carriage returns stay.
std::string crash_line(std::string_view message, std::string_view place, int64_t unix_ms);

}  // namespace tillane
