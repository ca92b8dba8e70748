// The bill totals the till shows, from the table the interface's tests read
// too: each case is sold through complete_sale_cmd with the till's total as
// expectedTotal, and the stored bill must carry the same figures.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "base/json.h"
#include "db/settings.h"
#include "support/fixture.h"
#include "svc/products/catalogue_fixture.h"

#ifndef TILLANE_SOURCE_DIR
#error "TILLANE_SOURCE_DIR must name the source tree"
#endif

namespace tillane::testing {
namespace {

const Json& fixture() {
  static const Json table = [] {
    std::string text = read_file(std::filesystem::path(TILLANE_SOURCE_DIR) / "tests/fixtures/bill_totals.json");
    return text.empty() ? Json::object() : parse_strict(text);
  }();
  return table;
}

std::vector<Json> cases() {
  const Json& t = fixture();
  if (!t.contains("cases")) return {};
  return std::vector<Json>(t["cases"].begin(), t["cases"].end());
}

std::string case_name(const ::testing::TestParamInfo<Json>& info) {
  std::string out;
  for (char c : info.param["name"].get<std::string>()) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out + "_" + std::to_string(info.index);
}

class TotalsParity : public ::testing::TestWithParam<Json> {
 protected:
  Catalogue shop;

  // Saves each product the case uses, with stock to sell; key → id.
  std::map<std::string, std::string> add_products(const Json& c) {
    std::map<std::string, std::string> ids;
    for (const Json& line : c["lines"]) {
      std::string key = line["product"].get<std::string>();
      if (ids.contains(key)) continue;
      const Json& p = fixture()["products"][key];
      std::string id = shop.add({{"name", key},
                                 {"maxDiscountPct", 100},
                                 {"trackExpiry", false},
                                 {"soldByWeight", p.value("soldByWeight", false)},
                                 {"units", p["units"]}});
      shop.stock(id, "S1", 1'000'000, 1.0);
      ids[key] = id;
    }
    return ids;
  }

  std::string add_customer(const std::string& tier) {
    std::string id = new_id();
    auto db = shop.state.lock_db();
    db->run("INSERT INTO customers (id, name, price_tier, active, created_at, updated_at) "
            "VALUES (?1, 'Karim', ?2, 1, ?3, ?3)",
            id, tier, now_rfc3339());
    return id;
  }
};

TEST(TotalsParityTable, ReadsTheSharedTable) {
  ASSERT_TRUE(fixture().contains("cases")) << "tests/fixtures/bill_totals.json is missing or has no cases";
  EXPECT_FALSE(fixture()["cases"].empty());
}

TEST_P(TotalsParity, ServiceAcceptsTheTillsTotalAndStoresItsFigures) {
  const Json& c = GetParam();
  const Json& want = c["expect"];
  ASSERT_FALSE(c["lines"].empty());
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "pos.round_total", c["round"].get<bool>() ? "1" : "0");
  }
  auto ids = add_products(c);

  Json lines = Json::array();
  for (const Json& l : c["lines"])
    lines.push_back({{"productId", ids.at(l["product"].get<std::string>())},
                     {"unitName", l["unitName"]},
                     {"qty", l["qty"]},
                     {"batchId", nullptr},
                     {"discountPct", l["discountPct"]},
                     {"unitPrice", l["unitPrice"]},
                     {"overrideNote", nullptr},
                     {"weightG", l["weightG"]},
                     {"serials", Json::array()}});
  int64_t total = want["total"].get<int64_t>();
  Json input = {{"customerId", c["priceTier"].is_null() ? Json(nullptr) : Json(add_customer(c["priceTier"]))},
                {"lines", lines},
                {"billDiscount", c["billDiscount"]},
                {"payments", Json::array({{{"method", "cash"}, {"amount", total}}})},
                {"prescriptionId", nullptr},
                {"rxNote", nullptr},
                {"expectedTotal", total}};

  Reply r = shop.call("complete_sale_cmd", {{"input", input}});
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  std::string sale_id = r.value["id"].get<std::string>();

  auto db = shop.state.lock_db();
  auto& bill = db->cached("SELECT subtotal, line_discount, bill_discount, rounding, total FROM sales WHERE id = ?1");
  bill.bind_all(sale_id);
  ASSERT_TRUE(bill.step());
  EXPECT_EQ(bill.i64(0), want["sub"].get<int64_t>()) << "subtotal";
  EXPECT_EQ(bill.i64(1), want["ldisc"].get<int64_t>()) << "line discounts";
  EXPECT_EQ(bill.i64(2), want["bd"].get<int64_t>()) << "bill discount";
  EXPECT_EQ(bill.i64(1) + bill.i64(2), want["disc"].get<int64_t>()) << "discounts";
  EXPECT_EQ(bill.i64(3), want["rounding"].get<int64_t>()) << "rounding";
  EXPECT_EQ(bill.i64(4), total) << "total";
  bill.reset();

  auto& rows = db->cached("SELECT unit_price, discount, total FROM sale_lines WHERE sale_id = ?1 ORDER BY sort");
  rows.bind_all(sale_id);
  size_t i = 0;
  for (; rows.step(); ++i) {
    ASSERT_LT(i, c["lines"].size());
    const Json& w = c["lines"][i]["expect"];
    EXPECT_EQ(rows.i64(0), w["price"].get<int64_t>()) << "line " << i + 1 << " price";
    EXPECT_EQ(rows.i64(2) + rows.i64(1), w["gross"].get<int64_t>()) << "line " << i + 1 << " gross";
    EXPECT_EQ(rows.i64(1), w["disc"].get<int64_t>()) << "line " << i + 1 << " discount";
    EXPECT_EQ(rows.i64(2), w["net"].get<int64_t>()) << "line " << i + 1 << " net";
  }
  rows.reset();
  EXPECT_EQ(i, c["lines"].size());
}

INSTANTIATE_TEST_SUITE_P(BillTotals, TotalsParity, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace tillane::testing
