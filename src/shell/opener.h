// The opener: hands an address to the system's default application. Only
// addresses matching the context's patterns ("mailto:*", "tel:*", "http://*",
// "https://*"; GLib's simple patterns: `*` is any text) are opened; addresses
// with control characters are refused too. Nothing ever goes through a command
// shell.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tillane::shell {

bool opener_allows(const std::vector<std::string>& patterns, std::string_view address);

// Messages show at most this many characters of an address.
inline constexpr size_t kShownAddressChars = 200;

// The text an address outside the patterns is refused with; a long address is
// cut.
std::string opener_refusal(std::string_view address);

// The page script of the link rule: a primary-button click not handled by the
// page, without Meta or Alt, on a link with target "_blank" or clicked with
// Ctrl or Shift, whose protocol is http:, https:, mailto: or tel:, is handed
// to the opener instead of being followed. Needs window.__TILLANE__.
const char* opener_page_script();

// Launches the default application for an allowed address (GIO; no shell).
// Throws std::runtime_error with the system's text on failure.
void launch_default_for_uri(const std::string& address);

}  // namespace tillane::shell
