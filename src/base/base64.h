// Standard base64 (the + and / alphabet) for photos, the updater's key and
// signatures, and PIN hashes. OpenSSL does the coding; this module adds the
// strictness OpenSSL's block decoder lacks (it skips white space around the
// text and reads "=" anywhere as a zero digit), so a text decodes only when
// it has exactly the expected form. Pure functions, safe from any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tillane {

// The padded form: groups of four, the last one ending in "=" or "==" as needed.
std::string encode_base64(std::string_view bytes);

// The padded form only: whole groups of four characters of the alphabet,
// "=" only as the last one or two characters, no white space or line breaks.
// The empty text is no bytes. Unused low bits of the last digit are not checked.
std::optional<std::string> decode_base64(std::string_view text);

// The unpadded form of PHC hash strings: characters of the alphabet only (no
// "="), a length that is not 1 past a multiple of four, and the unused low
// bits of the last digit zero, so each byte string has exactly one text.
std::optional<std::string> decode_base64_unpadded(std::string_view text);

}  // namespace tillane
