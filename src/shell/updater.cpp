#include "shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/text.h"
#include "shell/minisign.h"

namespace tillane::shell {

namespace {
constexpr size_t kMaxFeedBytes = 1u << 20;

struct Version {
  std::vector<uint64_t> nums;
  std::string pre;
};

Version parse_version(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  Version out;
  size_t dash = v.find_first_of("-+");
  std::string_view core = v.substr(0, dash);
  if (dash != std::string_view::npos && v[dash] == '-') {
    std::string_view rest = v.substr(dash + 1);
    out.pre = std::string(rest.substr(0, rest.find('+')));
  }
  while (true) {
    size_t dot = core.find('.');
    std::string_view part = core.substr(0, dot);
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size())
      throw UpdateError("the update feed's version is not a version: " + std::string(v));
    out.nums.push_back(n);
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  if (out.nums.size() != 3) throw UpdateError("the update feed's version is not a version: " + std::string(v));
  return out;
}

struct CurlHandle {
  CURL* h;
  CurlHandle() : h(curl_easy_init()) {
    if (!h) throw UpdateError("the network library could not start");
  }
  ~CurlHandle() { curl_easy_cleanup(h); }
};

void common_options(CURL* h, const UpdaterConfig& cfg) {
  const char* protocols = cfg.allow_plain_http ? "https,http" : "https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, ("Tillane/" + cfg.current_version).c_str());
}

std::string curl_failure(CURLcode rc, const char* errbuf) {
  std::string text = errbuf && *errbuf ? errbuf : curl_easy_strerror(rc);
  return text;
}
}  // namespace

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  while (!trusted_comment.empty()) {
    size_t end = trusted_comment.find_first_of(" \t");
    std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kField) && field.size() > kField.size()) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

namespace {
MinisignKey updater_key(const UpdaterConfig& config) {
  try {
    return decode_updater_key(config.pubkey);
  } catch (const SignatureError& e) {
    throw UpdateError(std::string("The updater's public key is not valid: ") + e.what());
  }
}

// Reads the update's signature and checks that it was made for the version
// the feed names.
std::unique_ptr<MinisignCheck> signature_for(const MinisignKey& key, const UpdateInfo& u) {
  std::unique_ptr<MinisignCheck> check;
  try {
    check = std::make_unique<MinisignCheck>(key, u.signature);
  } catch (const SignatureError& e) {
    throw UpdateError(std::string("The update's signature is not valid: ") + e.what());
  }
  auto v = signed_version(check->trusted_comment());
  if (!v) throw UpdateError("The update's signature is not valid: it does not name the version it was made for");
  if (*v != u.version)
    throw UpdateError("The update's signature is not valid: it was made for version " + *v + ", not " + u.version);
  return check;
}

// 1073741824 -> "1 GiB", 1572864 -> "1.5 MiB".
std::string size_text(uint64_t bytes) {
  const bool gib = bytes >= (1ull << 30);
  double v = static_cast<double>(bytes) / static_cast<double>(gib ? 1ull << 30 : 1ull << 20);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string t = buf;
  if (t.ends_with(".0")) t.resize(t.size() - 2);
  return t + (gib ? " GiB" : " MiB");
}

std::string too_large(std::optional<uint64_t> size, uint64_t limit) {
  std::string text = "The update is too large to download: ";
  text += size ? size_text(*size) + ", more than " : "more than ";
  return text + "the " + size_text(limit) + " Tillane accepts";
}
}  // namespace

bool version_newer(std::string_view a, std::string_view b) {
  Version x = parse_version(a), y = parse_version(b);
  if (x.nums != y.nums) return x.nums > y.nums;
  if (x.pre.empty() != y.pre.empty()) return x.pre.empty();
  return x.pre > y.pre;
}

Json update_json(const UpdateInfo& u) {
  Json j = Json::object();
  j["version"] = u.version;
  j["currentVersion"] = u.current_version;
  j["body"] = json_or_null(u.notes);
  j["date"] = json_or_null(u.date);
  return j;
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Updater::check_address(const std::string& url) const {
  if (url.starts_with("https://")) return;
  if (config_.allow_plain_http && url.starts_with("http://")) return;
  throw UpdateError("the update address is not an https address: " + url);
}

std::optional<UpdateInfo> Updater::pending() const {
  std::lock_guard g(mu_);
  return pending_;
}

std::optional<UpdateInfo> Updater::check(std::optional<long> timeout_ms) {
  check_address(config_.endpoint);
  CurlHandle c;
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  common_options(c.h, config_);
  curl_easy_setopt(c.h, CURLOPT_URL, config_.endpoint.c_str());
  curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, timeout_ms.value_or(config_.timeout_ms));
  curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* ud) -> size_t {
    auto* out = static_cast<std::string*>(ud);
    if (out->size() + s * n > kMaxFeedBytes) return 0;
    out->append(p, s * n);
    return s * n;
  });
  CURLcode rc = curl_easy_perform(c.h);
  if (rc != CURLE_OK) throw UpdateError("Could not read the update feed: " + curl_failure(rc, errbuf));

  UpdateInfo u;
  try {
    Json feed = parse_strict(body);
    RecordReader r(feed, "update feed", {"version", "notes", "pub_date", "platforms"}, false);
    u.version = r.text("version");
    u.notes = r.opt_text("notes");
    u.date = r.opt_text("pub_date");
    u.current_version = config_.current_version;
    if (!version_newer(u.version, config_.current_version)) {
      std::lock_guard g(mu_);
      pending_.reset();
      return std::nullopt;
    }
    const Json& platforms = r.required("platforms");
    if (!platforms.is_object() || !platforms.contains(config_.platform))
      throw UpdateError("the update feed has no build for " + config_.platform);
    RecordReader p(platforms[config_.platform], "platform", {"url", "signature"}, false);
    u.url = p.text("url");
    u.signature = p.text("signature");
    signature_for(updater_key(config_), u);
  } catch (const DecodeError& e) {
    throw UpdateError(std::string("The update feed is not valid: ") + e.what());
  } catch (const std::invalid_argument& e) {
    throw UpdateError(std::string("The update feed is not valid: ") + e.what());
  }
  check_address(u.url);
  std::lock_guard g(mu_);
  pending_ = u;
  return u;
}

namespace {
struct Download {
  int fd = -1;
  const ProgressEvents* events = nullptr;
  MinisignCheck* signature = nullptr;
  CURL* h = nullptr;
  uint64_t limit = 0;
  bool started = false;
  bool stopped = false;
  std::optional<uint64_t> total;  // the announced length
  bool too_large = false;
  std::string failure;
  uint64_t received = 0;

  bool start() {
    if (started) return true;
    started = true;
    curl_off_t len = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (len >= 0) total = static_cast<uint64_t>(len);
    if (total && *total > limit) {
      too_large = true;
      return false;
    }
    return !events->started || events->started(total);
  }
};

// Refuses a response whose announced length is past the limit once its head
// is in, before any of its body is read. Heads of redirects are passed over.
size_t read_head_line(char* p, size_t s, size_t n, void* ud) {
  auto* d = static_cast<Download*>(ud);
  std::string_view line(p, s * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    d->total.reset();
    return s * n;
  }
  constexpr std::string_view kLength = "content-length:";
  if (line.size() > kLength.size() && lower_ascii(line.substr(0, kLength.size())) == kLength) {
    std::string_view v = line.substr(kLength.size());
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    uint64_t len = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
    if (ec == std::errc::result_out_of_range) len = UINT64_MAX;
    if (ec == std::errc() || ec == std::errc::result_out_of_range) d->total = len;
    return s * n;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(d->h, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && code < 300 && d->total && *d->total > d->limit) {
      d->too_large = true;
      return 0;
    }
  }
  return s * n;
}

size_t write_chunk(char* p, size_t s, size_t n, void* ud) {
  auto* d = static_cast<Download*>(ud);
  size_t len = s * n;
  if (!d->start()) {
    if (!d->too_large) d->stopped = true;
    return 0;
  }
  d->received += len;
  if (d->received > d->limit) {
    d->too_large = true;
    return 0;
  }
  try {
    d->signature->update(std::string_view(p, len));
  } catch (const SignatureError& e) {
    d->failure = e.what();
    return 0;
  }
  size_t off = 0;
  while (off < len) {
    ssize_t w = ::write(d->fd, p + off, len - off);
    if (w <= 0) {
      d->failure = "Could not save the update beside the program";
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  if (d->events->progress && !d->events->progress(len)) {
    d->stopped = true;
    return 0;
  }
  return len;
}

// Removes the temporary download unless it was installed.
struct TempFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// A legacy signature covers the file itself: check it over the file mapped
// read-only, whose pages the system can drop again, instead of a copy.
void verify_from_disk(MinisignCheck& signature, int fd, uint64_t size) {
  if (size == 0) {
    signature.finish(std::string_view());
    return;
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) throw UpdateError("Could not read the download back");
  ::madvise(map, size, MADV_SEQUENTIAL);
  struct Unmap {
    void* p;
    size_t n;
    ~Unmap() { ::munmap(p, n); }
  } unmap{map, size};
  signature.finish(std::string_view(static_cast<const char*>(map), size));
}
}  // namespace

void Updater::download_and_install(const UpdateInfo& update, const ProgressEvents& events) {
  check_address(update.url);
  auto signature = signature_for(updater_key(config_), update);
  if (config_.target.empty()) throw UpdateError("The program's own file is not known");
  auto dir = config_.target.parent_path();
  TempFile tmp;
  tmp.path = (dir / ("." + config_.target.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(tmp.path.begin(), tmp.path.end());
  name.push_back('\0');
  tmp.fd = ::mkstemp(name.data());
  if (tmp.fd < 0) {
    tmp.path.clear();
    throw UpdateError("Could not save the update beside the program in " + dir.string());
  }
  tmp.path = name.data();

  CurlHandle c;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Download d;
  d.fd = tmp.fd;
  d.events = &events;
  d.signature = signature.get();
  d.h = c.h;
  d.limit = config_.max_download_bytes;
  common_options(c.h, config_);
  curl_easy_setopt(c.h, CURLOPT_URL, update.url.c_str());
  curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, config_.timeout_ms);
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, &write_chunk);
  curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, &read_head_line);
  CURLcode rc = curl_easy_perform(c.h);
  auto refuse_size = [&] {
    throw UpdateError(too_large(d.total && *d.total > d.limit ? d.total : std::nullopt, d.limit));
  };
  if (d.too_large) refuse_size();
  if (d.stopped) throw UpdateError("The update was stopped");
  if (!d.failure.empty()) throw UpdateError(d.failure);
  if (rc != CURLE_OK) throw UpdateError("Could not download the update: " + curl_failure(rc, errbuf));
  if (!d.start()) {
    if (d.too_large) refuse_size();
    throw UpdateError("The update was stopped");
  }
  if (events.finished && !events.finished()) throw UpdateError("The update was stopped");

  try {
    if (signature->prehashed())
      signature->finish();
    else
      verify_from_disk(*signature, tmp.fd, d.received);
  } catch (const SignatureError& e) {
    throw UpdateError(std::string("The update's signature is not valid: ") + e.what());
  }
  struct stat st{};
  mode_t mode = ::stat(config_.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (::fchmod(tmp.fd, mode | 0700) != 0 || ::fsync(tmp.fd) != 0)
    throw UpdateError("Could not prepare the update for installing");
  if (::rename(tmp.path.c_str(), config_.target.c_str()) != 0)
    throw UpdateError("Could not replace the program with the update");
  tmp.keep = true;
  std::lock_guard g(mu_);
  pending_.reset();
}

}  // namespace tillane::shell
