// The updater: reads the update feed ("latest.json"), offers a version newer
// than the running one, downloads it with progress events, checks its
// minisign signature against the built-in public key and replaces the
// program's executable atomically (rename in the same folder). A download that
// fails the check is deleted and never run.
//
// The feed itself is not signed, so the signature's trusted comment names the
// version it was made for ("version:0.7.0" among its fields, separated by
// blanks or tabs: sign with `minisign -S -t "version:0.7.0"`). An update whose
// feed version is not that signed version is never offered nor installed, so
// an older signed file cannot pass for a newer one.
//
// A download larger than max_download_bytes is refused on its announced length
// before any of it is read, or as soon as it passes the limit. It goes to a
// temporary file beside the program and is checked while it streams in (a
// prehashed signature), or from that file mapped read-only (a legacy one):
// never read into memory whole.
//
// Feed:
//   {"version": "0.7.0", "notes": "…", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<.minisig text>"}}}
//
// Only HTTPS addresses are fetched; plain http is allowed only when a test
// builds its own UpdaterConfig. One Updater serves all requests; the last
// offered update is kept behind a mutex.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/json.h"

namespace tillane::shell {

struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UpdaterConfig {
  std::string endpoint{};
  std::string pubkey{};  // base64 of the minisign public-key file
  std::string platform = "linux-x86_64";
  std::string current_version{};
  std::filesystem::path target{};  // the executable an install replaces
  long timeout_ms = 20'000;
  uint64_t max_download_bytes = 1ull << 30;
  bool allow_plain_http = false;  // test configuration only
};

struct UpdateInfo {
  std::string version{};
  std::string current_version{};
  std::optional<std::string> notes{};
  std::optional<std::string> date{};
  std::string url{};
  std::string signature{};
};

// The version a signature's trusted comment names ("version:…"), if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// {"version", "currentVersion", "body", "date"}: what the interface receives.
Json update_json(const UpdateInfo& u);

// True when a is a newer version than b ("0.10.0" > "0.9.1"; a pre-release
// sorts before its release). Throws UpdateError on a text that is no version.
bool version_newer(std::string_view a, std::string_view b);

// Progress: "Started" (content length or nothing), "Progress" (chunk length),
// "Finished". Returning false stops the download.
struct ProgressEvents {
  std::function<bool(std::optional<uint64_t>)> started;
  std::function<bool(uint64_t)> progress;
  std::function<bool()> finished;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // Reads the feed; the newer update, or nothing. Throws UpdateError.
  std::optional<UpdateInfo> check(std::optional<long> timeout_ms = std::nullopt);
  // The update of the last check that offered one.
  std::optional<UpdateInfo> pending() const;
  // Downloads, verifies and installs. Throws UpdateError; nothing is
  // installed then and the download is gone.
  void download_and_install(const UpdateInfo& update, const ProgressEvents& events);

  const UpdaterConfig& config() const { return config_; }

 private:
  void check_address(const std::string& url) const;
  UpdaterConfig config_;
  mutable std::mutex mu_;
  std::optional<UpdateInfo> pending_;
};

}  // namespace tillane::shell
