// Folding text for comparison: the one lower-casing of names, headers,
// e-mail addresses and allergy texts typed in any of the scripts the shops
// use. Pure functions.
#pragma once
#include <string>
#include <string_view>

namespace tillane {

// Unicode lower case of UTF-8 text (Latin, Greek, Cyrillic and Armenian letters).
std::string lower_unicode(std::string_view s);

}  // namespace tillane
