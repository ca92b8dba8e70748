// A shop with stocked products and a helper that stores bills the way the
// sale posting stores them (sale row, lines, line batches, payments, stock
// taken through the ledger), so the history and return tests show only what
// they are about. The owner is signed in; the clock is pinned as in the
// catalogue fixture.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {

struct TestLine {
  std::string product_id{};
  int64_t qty = 1;            // selling units
  int64_t unit_price = 100;   // per selling unit
  int64_t factor = 1;
  std::string unit_name = "Tablet";
  int64_t discount = 0;
  // Base units taken from each batch; their sum is qty × factor.
  std::vector<std::pair<std::string, int64_t>> batches{};
  std::optional<std::string> serials{};
};

struct TestPayment {
  std::string method = "cash";
  int64_t amount = 0;
  std::optional<int64_t> tendered{};
};

struct TestBill {
  std::vector<TestLine> lines{};
  std::optional<std::string> customer_id{};
  int64_t bill_discount = 0;
  int64_t rounding = 0;
  std::vector<TestPayment> payments{};  // none: the whole total in cash
  bool unpaid = false;                // no payment rows at all
  std::string status = "completed";
  std::string device_id{};            // empty: this computer
  std::optional<SysTime> at{};        // the bill's time; now when absent
  std::string user = "owner";
};

class BillShop : public Catalogue {
 public:
  BillShop();
  // Stores the bill; returns its id.
  std::string ring_up(const TestBill& bill);
  std::string invoice_of(const std::string& sale_id);
  // The bill's line ids in sort order.
  std::vector<std::string> line_ids(const std::string& sale_id);
  std::string add_customer(const std::string& name, const std::string& phone);

  std::string panadol, brufen;          // Rs 1 tablets
  std::string panadol_a, panadol_b;     // batches: A expires 2026-01-31 (50), B 2027-06-30 (50)
  std::string brufen_x;                 // undated batch (100)
};

}  // namespace tillane::testing
