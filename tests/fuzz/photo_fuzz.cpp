// A prescription photo: the data URL reader and the image type check, fed
// both the raw input as the data URL and the input as the image's bytes.
#include <filesystem>
#include <string>

#include "base/base64.h"
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "support/fixture.h"
#include "svc/rx/images.h"

using namespace tillane;

namespace {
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
  stage(dir->path(), "data:image/png;base64," + encode_base64(bytes));
  return 0;
}
