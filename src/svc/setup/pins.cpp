#include "svc/setup/pins.h"

#include <argon2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "errors/app_error.h"
#include "base/base64.h"
#include "base/text.h"

namespace tillane {

namespace {

void fill_random(uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_invalid(std::string("Could not secure the PIN: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
}

// Standard alphabet, no padding, canonical trailing bits.
std::optional<std::vector<uint8_t>> b64_decode(std::string_view s) {
  auto bytes = decode_base64_unpadded(s);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return parts;
}

struct PhcHash {
  argon2_type type;
  uint32_t version = ARGON2_VERSION_10;
  uint32_t m = 0, t = 0, p = 0;
  std::vector<uint8_t> salt, hash;
};

// $<alg>[$v=<n>]$m=..,t=..,p=..$<salt>$<hash>. A string without a version
// is Argon2 1.0 (0x10), as older libraries wrote it.
std::optional<PhcHash> parse_phc(std::string_view s) {
  if (s.empty() || s[0] != '$') return std::nullopt;
  auto parts = split(s.substr(1), '$');
  PhcHash h{};
  h.version = ARGON2_VERSION_10;
  size_t i = 0;
  if (parts[i] == "argon2id") h.type = Argon2_id;
  else if (parts[i] == "argon2i") h.type = Argon2_i;
  else if (parts[i] == "argon2d") h.type = Argon2_d;
  else return std::nullopt;
  ++i;
  if (i < parts.size() && parts[i].starts_with("v=")) {
    auto v = parse_u32(parts[i].substr(2));
    if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return std::nullopt;
    h.version = *v;
    ++i;
  }
  // m, t and p are all required.
  if (i >= parts.size()) return std::nullopt;
  {
    bool seen_m = false, seen_t = false, seen_p = false;
    for (auto kv : split(parts[i], ',')) {
      auto eq = kv.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      auto key = kv.substr(0, eq);
      auto val = parse_u32(kv.substr(eq + 1));
      if (!val) return std::nullopt;
      bool* seen = key == "m" ? &seen_m : key == "t" ? &seen_t : key == "p" ? &seen_p : nullptr;
      if (!seen || *seen) return std::nullopt;  // unknown or repeated parameter
      *seen = true;
      (key == "m" ? h.m : key == "t" ? h.t : h.p) = *val;
    }
    if (!seen_m || !seen_t || !seen_p) return std::nullopt;
    ++i;
  }
  // Exactly a salt and a hash must follow.
  if (parts.size() != i + 2) return std::nullopt;
  auto salt = b64_decode(parts[i]);
  auto hash = b64_decode(parts[i + 1]);
  if (!salt || !hash) return std::nullopt;
  h.salt = std::move(*salt);
  h.hash = std::move(*hash);
  return h;
}

bool within_limits(const PhcHash& h) {
  if (h.t < 1 || h.t > kPinMaxPasses) return false;
  if (h.p < 1 || h.p > kPinMaxLanes) return false;
  if (h.m < 8 * h.p || h.m > kPinMaxMemoryKib) return false;
  if (h.salt.size() < ARGON2_MIN_SALT_LENGTH || h.salt.size() > 64) return false;
  if (h.hash.size() < ARGON2_MIN_OUTLEN || h.hash.size() > 64) return false;
  return true;
}

std::mutex hook_mu;
std::function<void()> pin_hook;

void run_pin_hook() {
  std::function<void()> fn;
  {
    std::lock_guard g(hook_mu);
    fn = pin_hook;
  }
  if (fn) fn();
}

bool equal_constant_time(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool is_pin_form(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 6) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string hash_pin(std::string_view pin) {
  if (!is_pin_form(pin)) fail_invalid("PIN must be 4 to 6 digits.");
  run_pin_hook();
  uint8_t salt[16];
  fill_random(salt, sizeof salt);
  constexpr uint32_t kHashLen = 32;
  std::vector<char> out(argon2_encodedlen(kPinPasses, kPinMemoryKib, kPinLanes, sizeof salt, kHashLen, Argon2_id));
  int rc = argon2id_hash_encoded(kPinPasses, kPinMemoryKib, kPinLanes, pin.data(), pin.size(), salt, sizeof salt,
                                 kHashLen, out.data(), out.size());
  if (rc != ARGON2_OK) fail_invalid(std::string("Could not secure the PIN: ") + argon2_error_message(rc));
  return std::string(out.data());
}

std::optional<std::string> hash_pin_ahead(std::string_view pin) {
  if (!is_pin_form(pin)) return std::nullopt;
  try {
    return hash_pin(pin);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

void set_pin_hook_for_tests(std::function<void()> fn) {
  std::lock_guard g(hook_mu);
  pin_hook = std::move(fn);
}

bool verify_pin(std::string_view stored, std::string_view pin) {
  run_pin_hook();
  auto h = parse_phc(stored);
  if (!h || !within_limits(*h)) return false;
  std::vector<uint8_t> out(h->hash.size());
  int rc = argon2_hash(h->t, h->m, h->p, pin.data(), pin.size(), h->salt.data(), h->salt.size(), out.data(),
                       out.size(), nullptr, 0, h->type, h->version);
  if (rc != ARGON2_OK) return false;
  return equal_constant_time(out, h->hash);
}

}  // namespace tillane
