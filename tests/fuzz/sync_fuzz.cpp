// A pulled page as the cloud might send it: the wire readers, the row keys,
// and the apply of the page to a set-up shop's database.
#include "base/json.h"
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "support/shop.h"
#include "sync/sync_pass.h"
#include "sync/sync_table.h"
#include "sync/wire.h"

using namespace tillane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* shop = new tillane::testing::ShopFixture();
  auto text = fuzz::bytes(data, size);
  (void)sync::parse_pull_r(text);
  Json v;
  try {
    v = parse_strict(text);
  } catch (const DecodeError&) {
    return 0;
  } catch (const AppError&) {
    return 0;
  }
  sync::Pulled page;
  try {
    page = sync::read_pulled(v);
  } catch (const DecodeError&) {
    try {
      (void)sync::read_change(v);
    } catch (const DecodeError&) {
    }
    return 0;
  }
  for (const auto& c : page.changes)
    if (const auto* t = sync::find_sync_table(c.tbl)) (void)sync::received_row_key(c, *t);
  try {
    auto db = shop->state.lock_db();
    sync::apply_page(db.get(), page, {});
  } catch (const AppError&) {
  }
  return 0;
}
