#include "shell/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>
#include "base/base64.h"

namespace tillane::shell {

namespace {
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool ed25519_verify(const MinisignKey& key, std::string_view sig, std::string_view msg) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pk(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()),
      EVP_PKEY_free);
  if (!pk) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pk.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

std::string blake2b512(std::string_view data) {
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    throw SignatureError("BLAKE2b-512 is not available");
  return std::string(reinterpret_cast<char*>(out), len);
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
}  // namespace

std::string base64_decode(std::string_view text) {
  auto bytes = text.empty() ? std::nullopt : decode_base64(text);
  if (!bytes) throw SignatureError("not base64 text");
  return std::move(*bytes);
}

MinisignKey parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    throw SignatureError("the public key is not a minisign public-key file");
  std::string raw = base64_decode(lines[1]);
  if (raw.size() != 42 || raw.compare(0, 2, "Ed") != 0) throw SignatureError("the public key is not an Ed25519 key");
  MinisignKey k;
  std::copy(raw.begin() + 2, raw.begin() + 10, k.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), k.public_key.begin());
  return k;
}

MinisignKey decode_updater_key(std::string_view base64_text) { return parse_public_key_file(base64_decode(base64_text)); }

struct MinisignCheck::Hash {
  EVP_MD_CTX* ctx = nullptr;
  ~Hash() { EVP_MD_CTX_free(ctx); }
};

MinisignCheck::MinisignCheck(const MinisignKey& key, std::string_view signature_file) : key_(key) {
  auto lines = split_lines(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    throw SignatureError("the signature is not a minisign signature");
  std::string sig = base64_decode(lines[1]);
  if (sig.size() != 74) throw SignatureError("the signature has the wrong length");
  std::string alg = sig.substr(0, 2);
  if (alg != "Ed" && alg != "ED") throw SignatureError("the signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const uint8_t*>(sig.data()) + 2))
    throw SignatureError("the signature was made with another key");
  prehashed_ = alg == "ED";
  signature_ = sig.substr(10, 64);
  trusted_ = std::string(lines[2].substr(kTrusted.size()));
  std::string global = base64_decode(lines[3]);
  if (global.size() != 64) throw SignatureError("the global signature has the wrong length");
  if (!ed25519_verify(key, global, signature_ + trusted_))
    throw SignatureError("the trusted comment's signature does not match");
  if (prehashed_) {
    auto h = std::make_unique<Hash>();
    h->ctx = EVP_MD_CTX_new();
    if (!h->ctx || EVP_DigestInit_ex(h->ctx, EVP_blake2b512(), nullptr) != 1)
      throw SignatureError("BLAKE2b-512 is not available");
    hash_ = h.release();
  }
}

MinisignCheck::~MinisignCheck() { delete hash_; }

void MinisignCheck::update(std::string_view piece) {
  if (hash_ && EVP_DigestUpdate(hash_->ctx, piece.data(), piece.size()) != 1)
    throw SignatureError("BLAKE2b-512 is not available");
}

void MinisignCheck::finish() {
  if (!prehashed_) throw SignatureError("a legacy signature needs the whole file");
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(hash_->ctx, out, &len) != 1 || len != 64) throw SignatureError("BLAKE2b-512 is not available");
  if (!ed25519_verify(key_, signature_, std::string_view(reinterpret_cast<char*>(out), len)))
    throw SignatureError("the signature does not match the file");
}

void MinisignCheck::finish(std::string_view data) {
  std::string hashed;
  std::string_view message = data;
  if (prehashed_) {
    hashed = blake2b512(data);
    message = hashed;
  }
  if (!ed25519_verify(key_, signature_, message)) throw SignatureError("the signature does not match the file");
}

std::string verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data) {
  MinisignCheck check(key, signature_file);
  check.finish(data);
  return check.trusted_comment();
}

}  // namespace tillane::shell
