#include "svc/products/attributes.h"

#include <algorithm>
#include <vector>

#include "base/case_fold.h"
#include "base/text.h"

namespace tillane {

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
