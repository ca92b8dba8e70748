// A throw-away minisign key pair made with Debian's minisign in a temporary
// folder, for signing test files. The secret key never leaves that folder.
#pragma once
#include <openssl/evp.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/fixture.h"

namespace tillane::shell::testing {

using tillane::testing::read_file;
using tillane::testing::write_file;

inline std::string base64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

class MinisignKit {
 public:
  MinisignKit() {
    run("minisign -G -f -W -p '" + pub().string() + "' -s '" + sec().string() + "' >/dev/null");
  }
  // The signature file's text for data; legacy = the "Ed" algorithm.
  std::string sign(const std::string& data, bool legacy = false, const std::string& trusted = "tillane test") {
    auto file = dir_.path() / "payload";
    write_file(file, data);
    std::string sig = sign_file(file, legacy, trusted);
    std::filesystem::remove(file);
    return sig;
  }
  // The signature file's text for a file on disk.
  std::string sign_file(const std::filesystem::path& file, bool legacy = false,
                        const std::string& trusted = "tillane test") {
    auto out = dir_.path() / "payload.minisig";
    run("minisign -S -q " + std::string(legacy ? "-l " : "") + "-s '" + sec().string() + "' -m '" + file.string() +
        "' -x '" + out.string() + "' -t '" + trusted + "'");
    return read_file(out);
  }
  std::string public_key_file() const { return read_file(pub()); }
  std::string public_key_setting() const { return base64(public_key_file()); }

 private:
  std::filesystem::path pub() const { return dir_.path() / "test.pub"; }
  std::filesystem::path sec() const { return dir_.path() / "test.key"; }
  static void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  }
  tillane::testing::TempDir dir_;
};

}  // namespace tillane::shell::testing
