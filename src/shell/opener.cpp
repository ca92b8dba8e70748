#include "shell/opener.h"

#include <gio/gio.h>

#include <stdexcept>

namespace tillane::shell {

namespace {
bool glob_match(std::string_view pattern, std::string_view text) {
  // '*' matches any run of characters; everything else matches itself.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
}  // namespace

bool opener_allows(const std::vector<std::string>& patterns, std::string_view address) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f) return false;
  for (const auto& p : patterns)
    if (glob_match(p, address)) return true;
  return false;
}

std::string opener_refusal(std::string_view address) {
  return "Not allowed to open " + std::string(address) +
         ": only mailto:, tel:, http:// and https:// addresses can be opened";
}

const char* opener_page_script() {
  static const char* const kScript =
#include "shell/link_rule.js.inc"
      ;
  return kScript;
}

void launch_default_for_uri(const std::string& address) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &err)) {
    std::string text = err ? err->message : "no application opens this address";
    if (err) g_error_free(err);
    throw std::runtime_error("Could not open " + address + ": " + text);
  }
}

}  // namespace tillane::shell
