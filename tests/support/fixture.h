// Test fixtures: a fresh database with every schema script applied, and a
// temporary data folder that is removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/clock.h"
#include "db/connection.h"
#include "app/app_state.h"

namespace tillane::testing {

// A temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A gate that threads wait at until it is opened. It opens when it goes out
// of scope too, so a test that stops early at a failed assertion never leaves
// a waiting job (and the lane or pool that joins it) stuck.
class Gate {
 public:
  Gate() : opened_(promise_.get_future().share()) {}
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  void open() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  void wait() const { opened_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::once_flag once_;
};

// Runs a function when the scope ends, on every path.
template <class F>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(F f) : f_(std::move(f)) {}
  ~AtScopeEnd() { f_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  F f_;
};

// Sets TZ while it lives and then puts back what was there before (the
// value, or no TZ at all).
class ZoneFor {
 public:
  explicit ZoneFor(const char* tz);
  ~ZoneFor();
  ZoneFor(const ZoneFor&) = delete;
  ZoneFor& operator=(const ZoneFor&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A UTC time from its calendar fields.
SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0);

// A file's whole content (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Replaces a file's content with text.
void write_file(const std::filesystem::path& path, const std::string& text);

// Bytes of a memory figure of /proc/self/status ("VmRSS", "VmHWM", "VmSize"); 0 when absent.
size_t memory_figure(const std::string& field);
// How far this process's resident memory peaks above its level just before
// `fn` runs (the peak is restarted first; freed memory is handed back).
size_t peak_memory_rise(const std::function<void()>& fn);

// An in-memory database at the current schema version.
db::Db fresh_db();

// An AppState over a fresh in-memory database.
std::shared_ptr<AppState> fresh_state(const std::string& device_id = "device-test");

// The command connection on a shop's file, set up as the program sets it up,
// with the schema made.
db::Db open_command_connection(const std::filesystem::path& path);
// Another connection on the same file, as the sync worker keeps one.
db::Db open_second_connection(const std::filesystem::path& path);

}  // namespace tillane::testing
