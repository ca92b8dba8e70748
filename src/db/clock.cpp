#include "db/clock.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "errors/app_error.h"

namespace tillane {

namespace {
std::mutex clock_mu;
std::optional<SysTime> pinned;
// The pinned time and the monotonic reading when the pinning began.
SysTime pinned_from;
MonoTime mono_from;

void random_bytes(unsigned char* p, int n) {
  if (RAND_bytes(p, n) != 1) throw std::runtime_error("random generator failed");
}
uint64_t random41() {
  unsigned char b[8];
  random_bytes(b, 8);
  uint64_t v = 0;
  for (auto c : b) v = (v << 8) | c;
  return v & ((uint64_t{1} << 41) - 1);
}
}  // namespace

SysTime now() {
  {
    std::lock_guard g(clock_mu);
    if (pinned) return *pinned;
  }
  return std::chrono::system_clock::now();
}

MonoTime steady_now() {
  {
    std::lock_guard g(clock_mu);
    if (pinned) return mono_from + std::chrono::duration_cast<MonoTime::duration>(*pinned - pinned_from);
  }
  return std::chrono::steady_clock::now();
}

void set_clock_for_tests(std::optional<SysTime> t) {
  std::lock_guard g(clock_mu);
  if (t && !pinned) {
    pinned_from = *t;
    mono_from = std::chrono::steady_clock::now();
  }
  pinned = t;
}

void advance_clock_for_tests(std::chrono::milliseconds d) {
  std::lock_guard g(clock_mu);
  if (!pinned) {
    pinned = std::chrono::system_clock::now();
    pinned_from = *pinned;
    mono_from = std::chrono::steady_clock::now();
  }
  *pinned += d;
}

std::string uuid_text(const unsigned char* b) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

std::string name_uuid_v5(std::string_view name) {
  // RFC 4122 OID name space 6ba7b812-9dad-11d1-80b4-00c04fd430c8.
  static const unsigned char ns[16] = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::string input(reinterpret_cast<const char*>(ns), sizeof ns);
  input += name;
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), h, &len, EVP_sha1(), nullptr) != 1 || len < 16)
    throw AppError::db("SHA-1 digest failed");
  h[6] = static_cast<unsigned char>((h[6] & 0x0f) | 0x50);
  h[8] = static_cast<unsigned char>((h[8] & 0x3f) | 0x80);
  return uuid_text(h);
}

std::string new_id() {
  static std::mutex gen_mu;
  static int64_t last_ms = 0;
  static uint64_t seq = 0;
  int64_t clock_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  int64_t ms;
  uint64_t s;
  {
    std::lock_guard g(gen_mu);
    if (clock_ms > last_ms) {
      last_ms = clock_ms;
      seq = random41();
    } else {
      seq += 1;
      if (seq >= (uint64_t{1} << 42)) {
        last_ms += 1;
        seq = random41();
      }
    }
    ms = last_ms;
    s = seq;
  }
  unsigned char r[16];
  random_bytes(r, 16);
  unsigned char b[16];
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  b[6] = static_cast<unsigned char>(0x70 | ((s >> 38) & 0x0f));
  b[7] = static_cast<unsigned char>(s >> 30);
  b[8] = static_cast<unsigned char>(0x80 | ((s >> 24) & 0x3f));
  b[9] = static_cast<unsigned char>(s >> 16);
  b[10] = static_cast<unsigned char>(s >> 8);
  b[11] = static_cast<unsigned char>(s);
  for (int i = 12; i < 16; ++i) b[i] = r[i];
  return uuid_text(b);
}

std::string now_rfc3339() { return format_utc_rfc3339(now()); }

std::string today_local() { return local_date(now()); }

std::string today_utc() { return now_rfc3339().substr(0, 10); }

std::string date_days_ago(int64_t n) { return format_utc_rfc3339(now() - std::chrono::seconds(n * 86400)); }

}  // namespace tillane
