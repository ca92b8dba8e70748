// Minisign signatures: the public key file (comment line + key line) and
// the signature file (untrusted comment, signature line, trusted comment,
// global signature). Both algorithms are accepted: "Ed" signs the data
// itself, "ED" signs its BLAKE2b-512 hash. The global signature covers the
// signature and the trusted comment. Ed25519 and BLAKE2b come from OpenSSL 3.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tillane::shell {

struct SignatureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

// Strict base64 (with padding). Throws SignatureError.
std::string base64_decode(std::string_view text);

// Reads a minisign public-key file's text. Throws SignatureError.
MinisignKey parse_public_key_file(std::string_view text);
// Reads the updater setting: base64 of the public-key file's text.
MinisignKey decode_updater_key(std::string_view base64_text);

// A signature checked in two steps, so that a large file is never held in
// memory. The constructor reads the signature file, checks that the key made
// it and that the trusted comment is the signed one; then the data is given
// in pieces (update) and finish() checks the signature over it. A prehashed
// ("ED") signature needs only the pieces; a legacy ("Ed") one signs the data
// itself, so finish(data) takes it whole (the caller maps it from disk).
// Every failure throws SignatureError saying what did not match.
class MinisignCheck {
 public:
  MinisignCheck(const MinisignKey& key, std::string_view signature_file);
  ~MinisignCheck();
  MinisignCheck(const MinisignCheck&) = delete;
  MinisignCheck& operator=(const MinisignCheck&) = delete;

  bool prehashed() const { return prehashed_; }
  // Verified by the constructor.
  const std::string& trusted_comment() const { return trusted_; }

  void update(std::string_view piece);
  // Prehashed only: checks the pieces given to update().
  void finish();
  // Either kind: checks the whole data (pieces given to update() are ignored).
  void finish(std::string_view data);

 private:
  MinisignKey key_;
  bool prehashed_ = false;
  std::string signature_;  // the 64 bytes of the Ed25519 signature
  std::string trusted_;
  struct Hash;
  Hash* hash_ = nullptr;
};

// Checks a signature file's text against data. Throws SignatureError saying
// what did not match; returns the trusted comment on success.
std::string verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data);

}  // namespace tillane::shell
