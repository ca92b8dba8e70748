#include "base/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace tillane {

namespace {

bool is_digit64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL's decoding of a padded text already checked: three bytes a group,
// less one for each "=".
std::optional<std::string> decode_checked(std::string_view text, size_t pad) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length; a larger input goes in pieces of
  // whole groups.
  constexpr size_t kPiece = 3u * 256 * 1024 * 1024;
  out.reserve((bytes.size() + 2) / 3 * 4);
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kPiece);
    bytes.remove_prefix(piece.size());
    size_t at = out.size();
    out.resize(at + (piece.size() + 2) / 3 * 4 + 1);  // and OpenSSL's closing NUL
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                            reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
    out.resize(at + static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - pad; ++i)
    if (!is_digit64(text[i])) return std::nullopt;
  return decode_checked(text, pad);
}

std::optional<std::string> decode_base64_unpadded(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  for (char c : text)
    if (!is_digit64(c)) return std::nullopt;
  size_t pad = (4 - text.size() % 4) % 4;
  std::string padded(text);
  padded.append(pad, '=');
  auto out = decode_checked(padded, pad);
  // Set low bits in the last digit would give a second text for the same bytes.
  if (!out) return std::nullopt;
  std::string again = encode_base64(*out);
  again.resize(again.size() - pad);
  if (again != text) return std::nullopt;
  return out;
}

}  // namespace tillane
