#include "shell/opener.h"

#include <gio/gio.h>

#include <stdexcept>

namespace tillane::shell {

bool opener_allows(const std::vector<std::string>& patterns, std::string_view address) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f) return false;
  // No NUL gets this far, so the address reads whole as a C string.
  std::string text(address);
  for (const auto& p : patterns)
    if (g_pattern_match_simple(p.c_str(), text.c_str())) return true;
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
