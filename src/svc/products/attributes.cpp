#include "svc/products/attributes.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace tillane {

namespace {



char32_t lower_cp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xc0) return c;
  if ((c >= 0xc0 && c <= 0xde && c != 0xd7)) return c + 32;
  if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14a && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x178) return 0xff;
  if (c >= 0x179 && c <= 0x17e) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x386) return 0x3ac;
  if (c >= 0x388 && c <= 0x38a) return c + 37;
  if (c == 0x38c) return 0x3cc;
  if (c == 0x38e || c == 0x38f) return c + 63;
  if (c >= 0x391 && c <= 0x3ab && c != 0x3a2) return c + 32;
  if (c >= 0x400 && c <= 0x40f) return c + 80;
  if (c >= 0x410 && c <= 0x42f) return c + 32;
  if (c >= 0x460 && c <= 0x481) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x48a && c <= 0x4bf) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  if (c >= 0x1e00 && c <= 0x1e95) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x1ea0 && c <= 0x1eff) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0xff21 && c <= 0xff3a) return c + 32;
  return c;
}

}  // namespace

std::string lower_unicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = utf8_decode(s, i, cp);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out.push_back(s[i]);  // a stray byte stays as it is
    } else if (cp == 0x130) {
      out += "i\xcc\x87";  // İ → i + combining dot above
    } else {
      utf8_append(out, lower_cp(cp));
    }
    i += n;
  }
  return out;
}

bool allergy_matches(std::string_view allergies, std::string_view allergy_class) {
  std::string cls = lower_unicode(trim(allergy_class));
  if (cls.empty()) return false;
  size_t start = 0;
  while (start <= allergies.size()) {
    size_t end = allergies.find_first_of(",;/", start);
    if (end == std::string_view::npos) end = allergies.size();
    std::string piece = lower_unicode(trim(allergies.substr(start, end - start)));
    if (!piece.empty() &&
        (piece.find(cls) != std::string::npos || cls.find(piece) != std::string::npos))
      return true;
    start = end + 1;
  }
  return false;
}

std::optional<Json> parse_attributes_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json v = Json::parse(*text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

Json sorted_keys(const Json& v) {
  if (v.is_object()) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& k : keys) out[k] = sorted_keys(v.at(k));
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(sorted_keys(e));
    return out;
  }
  return v;
}

void write_attributes_entry(Json& object, const std::optional<Json>& value) {
  object["attributes"] = value ? sorted_keys(*value) : Json();
}

}  // namespace tillane
