// The update feed's signature: the public-key file, the signature file and
// its trusted comment, and version texts. The input is split at its first
// NUL into a signature (or key) text and the signed data.
#include <string>

#include "fuzz/fuzz_target.h"
#include "shell/minisign.h"
#include "shell/updater.h"

using namespace tillane::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tillane::fuzz::bytes(data, size);
  auto cut = text.find('\0');
  auto head = text.substr(0, cut);
  auto rest = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  try {
    (void)parse_public_key_file(head);
  } catch (const SignatureError&) {
  }
  try {
    (void)decode_updater_key(head);
  } catch (const SignatureError&) {
  }
  MinisignKey key;
  try {
    (void)verify_minisign(key, head, rest);
  } catch (const SignatureError&) {
  }
  try {
    (void)version_newer(head, "0.6.0");
    (void)version_newer("0.6.0", head);
  } catch (const UpdateError&) {
  }
  return 0;
}
