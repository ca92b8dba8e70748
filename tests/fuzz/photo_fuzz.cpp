// A prescription photo: the data URL reader and the image type check, fed
// both the raw input as the data URL and the input as the image's bytes.
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "support/fixture.h"
#include "svc/rx/images.h"

using namespace tillane;

namespace {
std::string base64(std::string_view b) {
  std::string out(4 * ((b.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}
void stage(const std::filesystem::path& dir, const std::string& url) {
  try {
    auto staged = stage_prescription_photo(dir, "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", url);
  } catch (const AppError&) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* dir = new tillane::testing::TempDir();
  auto bytes = fuzz::bytes(data, size);
  stage(dir->path(), std::string(bytes));
  stage(dir->path(), "data:image/png;base64," + base64(bytes));
  return 0;
}
