#include "shell/opener.h"

#include <gio/gio.h>

#include <stdexcept>

#include "base/text.h"

namespace tillane::shell {

namespace {
// An address as messages show it: at most kShownAddressChars characters,
// control characters as "?".
std::string shown_address(std::string_view address) {
  std::string cut = utf8_prefix(address, kShownAddressChars);
  for (char& c : cut)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (cut.size() < address.size()) cut += "…";
  return cut;
}
}  // namespace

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
  return "Not allowed to open " + shown_address(address) +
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
    throw std::runtime_error("Could not open " + shown_address(address) + ": " + text);
  }
}

}  // namespace tillane::shell
