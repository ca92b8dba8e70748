// A file chosen for restore: the protected backup reader (header, key
// derivation parameters, authenticated decryption) and the restore checks
// of a plain copy, on a set-up shop whose owner asks for the restore.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/backup/restore.h"
#include "svc/backup/backup_shop.h"
#include "support/shop.h"

using namespace tillane;

namespace {
tillane::testing::FileShop* shop = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  shop = new tillane::testing::FileShop();
  shop->sign_in(shop->owner_id);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto chosen = shop->dir.path() / "chosen" / "candidate.tillanebackup";
  std::filesystem::create_directories(chosen.parent_path());
  {
    std::ofstream out(chosen, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    restore_from_file(shop->state(), chosen.string(), tillane::testing::ShopFixture::kOwnerPin,
                      std::optional<std::string>("fuzz-password"));
  } catch (const AppError&) {
  }
  try {
    restore_from_file(shop->state(), chosen.string(), tillane::testing::ShopFixture::kOwnerPin, std::nullopt);
  } catch (const AppError&) {
  }
  return 0;
}
