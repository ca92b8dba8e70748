// Decoding the sale request: what the command refuses before it looks at the
// session, and what it accepts.
#include <gtest/gtest.h>

#include "svc/sales/sale_fixture.h"
#include "svc/sales/sale_input.h"

namespace tillane::testing {
namespace {

Json base() {
  return Json::parse(R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1}],
                         "payments": [{"method": "cash", "amount": 100}]})");
}

TEST(SaleInputDecoding, RefusedShapesNameTheKey) {
  struct Case {
    const char* name;
    const char* patch;  // merge patch on the base input
    const char* key;    // text the refusal names
  };
  const Case cases[] = {
      {"no lines", R"({"lines": null})", "lines"},
      {"no payments", R"({"payments": null})", "payments"},
      {"lines not a list", R"({"lines": {}})", "lines"},
      {"qty with a fraction", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1.5}]})", "qty"},
      {"qty with an exponent", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1e2}]})", "qty"},
      {"qty as text", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": "1"}]})", "qty"},
      {"no unit", R"({"lines": [{"productId": "p", "qty": 1}]})", "unitName"},
      {"serials null", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1, "serials": null}]})",
       "serials"},
      {"serial not text", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1, "serials": [5]}]})",
       "serials"},
      {"discount null", R"({"lines": [{"productId": "p", "unitName": "Tablet", "qty": 1, "discountPct": null}]})",
       "discountPct"},
      {"expected total with a fraction", R"({"expectedTotal": 123456.5})", "expectedTotal"},
      {"amount as text", R"({"payments": [{"method": "cash", "amount": "100"}]})", "amount"},
      {"payment without method", R"({"payments": [{"amount": 100}]})", "method"},
      {"bill discount without value", R"({"billDiscount": {"kind": "pct"}})", "value"},
      {"approval without pin", R"({"approval": {"userId": "u"}})", "pin"},
      {"controlled approval not a record", R"({"controlledApproval": 5})", "controlledApproval"},
      {"tendered beyond 64 bits", R"({"payments": [{"method": "cash", "amount": 1, "tendered": 9223372036854775808}]})",
       "tendered"},
  };
  ShopFixture shop;  // nobody signed in: decoding comes first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json in = base();
    in.merge_patch(Json::parse(c.patch));  // a top-level null removes the key
    Reply r = shop.call("complete_sale_cmd", {{"input", in}});
    EXPECT_EQ(code_of(r), "refused");
    EXPECT_NE(message_of(r).find(c.key), std::string::npos) << message_of(r);
  }
}

TEST(SaleInputDecoding, DefaultsAndOptionalNulls) {
  Json in = Json::parse(R"({"customerId": null, "extra": 1,
    "lines": [{"productId": "p", "unitName": "Tablet", "qty": 2, "discountPct": 7, "batchId": null},
              ["q", "Strip", 1, "b1", 2.5, 900, "note", 500, ["S1"]]],
    "billDiscount": {"kind": "PCT", "value": 3},
    "payments": [{"method": "cash", "amount": 100, "tendered": null}],
    "approval": {"userId": "u", "pin": "1234", "name": "ignored"},
    "expectedTotal": null})");
  SaleInput s = decode_sale_input(in);
  EXPECT_FALSE(s.customer_id);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(s.lines[0].discount_pct, 7.0);
  EXPECT_TRUE(s.lines[0].serials.empty());
  EXPECT_FALSE(s.lines[0].batch_id);
  EXPECT_EQ(s.lines[1].product_id, "q");
  EXPECT_EQ(s.lines[1].batch_id, "b1");
  EXPECT_EQ(s.lines[1].unit_price, 900);
  EXPECT_EQ(s.lines[1].weight_g, 500);
  EXPECT_EQ(s.lines[1].serials, std::vector<std::string>{"S1"});
  ASSERT_TRUE(s.bill_discount);
  EXPECT_EQ(s.bill_discount->kind, "PCT");
  ASSERT_EQ(s.payments.size(), 1u);
  EXPECT_FALSE(s.payments[0].tendered);
  ASSERT_TRUE(s.approval);
  EXPECT_EQ(s.approval->pin, "1234");
  EXPECT_FALSE(s.controlled_approval);
  EXPECT_FALSE(s.expected_total);

  // Empty lists decode; the sale then refuses them.
  SaleInput empty = decode_sale_input(Json::parse(R"({"lines": [], "payments": []})"));
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_TRUE(empty.payments.empty());
}

TEST(SaleInputDecoding, SignInComesAfterDecoding) {
  ShopFixture shop;
  Reply r = shop.call("complete_sale_cmd", {{"input", base()}});
  EXPECT_EQ(code_of(r), "no_session");
  EXPECT_EQ(message_of(r), "Please sign in again.");
}

}  // namespace
}  // namespace tillane::testing
