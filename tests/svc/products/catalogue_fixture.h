// A set-up shop with a pinned clock (12:00 in Karachi on 10 March 2025) and
// helpers that add products and move stock, so each test shows only what it
// is about. The owner is signed in.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/clock.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/products/ledger.h"

namespace tillane::testing {

// 2025-03-10T07:00:00Z, 12:00 local time in Asia/Karachi.
SysTime catalogue_now();

// A product with one unit Tablet (factor 1, Rs 1) that does not track expiry.
Json simple_product(const std::string& name);

// The same input with trackExpiry set.
Json with_tracking(Json input);

class Catalogue : public ShopFixture {
 public:
  Catalogue();
  ~Catalogue();

 private:
  ZoneFor zone_{"Asia/Karachi"};  // put back when the fixture goes

 public:

  // Saves through save_product_cmd as whoever is signed in; the new id.
  std::string add(const Json& input);
  // A batch with stock: the batch id.
  std::string stock(const std::string& product_id, const std::string& batch_no, int64_t qty, double cost,
                    const std::optional<std::string>& exp = std::nullopt);
  // One movement written at `ago` before now.
  void move(const std::string& product_id, const std::string& batch_id, int64_t qty, const std::string& kind,
            std::chrono::seconds ago = std::chrono::seconds(0));
  int64_t on_hand(const std::string& batch_id);
  int64_t ledger_sum(const std::string& batch_id);
  int64_t count(const std::string& sql);
};

}  // namespace tillane::testing
