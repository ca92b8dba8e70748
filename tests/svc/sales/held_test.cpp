// Held bills and the cleared-bill audit entry.
#include <gtest/gtest.h>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {
namespace {

Json hold_args(const std::string& label, Json customer, Json payload) {
  return {{"label", label}, {"customerId", std::move(customer)}, {"payload", std::move(payload)}};
}

TEST(HeldBills, AllFourNeedASession) {
  Catalogue shop;
  shop.sign_out();
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"hold_sale", hold_args("Walk-in", nullptr, Json::object())},
      {"list_held", Json::object()},
      {"delete_held", {{"id", "x"}}},
      {"log_cleared_sale", {{"items", 1}, {"total", 100}}},
  };
  for (const auto& c : cases) {
    Reply r = shop.call(c.command, c.args);
    EXPECT_EQ(code_of(r), "no_session") << c.command;
    EXPECT_EQ(message_of(r), "Please sign in again.") << c.command;
  }
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM held_sales"), 0);
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'sale_cleared'"), 0);
}

TEST(HeldBills, EveryPayloadComesBackAsItWasHeldOldestFirstWhoeverHeldIt) {
  Catalogue shop;
  EXPECT_EQ(shop.ok("list_held"), Json::array());
  struct Case {
    const char* rule;
    const char* who;
    std::string label;
    Json customer;
    Json payload;
  } cases[] = {
      {"a cart object", "owner", "Ayesha Khan", "cust-1",
       {{"lines", Json::array({{{"productId", "p1"}, {"qty", 2}}})}, {"customer", nullptr}, {"billDiscount", nullptr},
        {"rx", nullptr}, {"rxNote", "seen"}}},
      {"another cashier, no customer", "cashier", "Walk-in", nullptr, "just text"},
      {"an empty label is kept", "cashier", "", nullptr, 12.5},
      {"a label is not trimmed", "owner", "  Ali  ", nullptr, Json::array({1, "two", nullptr})},
  };
  std::vector<std::string> ids;
  int minute = 0;
  for (const auto& c : cases) {
    set_clock_for_tests(catalogue_now() + std::chrono::minutes(minute++));
    shop.sign_in(c.who);
    Json id = shop.ok("hold_sale", hold_args(c.label, c.customer, c.payload));
    ASSERT_TRUE(id.is_string()) << c.rule;
    ids.push_back(id.get<std::string>());
    // Read back after each hold: the new bill is last and the earlier ones are unchanged.
    Json list = shop.ok("list_held");
    ASSERT_EQ(list.size(), ids.size()) << c.rule;
    EXPECT_EQ(list.back()["id"], ids.back()) << c.rule;
  }
  Json list = shop.ok("list_held");
  ASSERT_EQ(list.size(), std::size(cases));
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& c = cases[i];
    Json want = {{"id", ids[i]}, {"label", c.label}, {"customerId", c.customer}, {"payload", c.payload},
                 {"createdAt", format_utc_rfc3339(catalogue_now() + std::chrono::minutes(i))}};
    EXPECT_EQ(list[i], want) << c.rule;
    EXPECT_EQ(list[i].dump(), want.dump()) << c.rule << ": keys in order";
  }
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT user_id FROM held_sales WHERE id = ?1", ids[1]), shop.ShopFixture::id("cashier"));
  EXPECT_EQ(db->one_i64("SELECT customer_id IS NULL FROM held_sales WHERE id = ?1", ids[1]), 1);
  EXPECT_EQ(db->opt_text("SELECT payload FROM held_sales WHERE id = ?1", ids[0]),
            R"({"lines":[{"productId":"p1","qty":2}],"customer":null,"billDiscount":null,"rx":null,"rxNote":"seen"})");
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'held_sales'"), 0);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM audit_log WHERE created_at LIKE '2025-%'"), 0);
}

TEST(HeldBills, ADamagedPayloadListsAsNullAndTheRestStillLoad) {
  Catalogue shop;
  std::string good = shop.ok("hold_sale", hold_args("Walk-in", nullptr, {{"lines", Json::array()}}));
  {
    auto db = shop.state.lock_db();
    db->run("INSERT INTO held_sales (id, label, payload, created_at) VALUES ('h-bad', 'Old', '{\"lines\": [', ?1)",
            "2025-03-10T06:00:00.000Z");
  }
  Json list = shop.ok("list_held");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "h-bad");
  EXPECT_TRUE(list[0]["payload"].is_null());
  EXPECT_EQ(list[1]["id"], good);
  EXPECT_EQ(list[1]["payload"], (Json{{"lines", Json::array()}}));
}

TEST(HeldBills, DeleteRemovesOnlyThatBillAndAnUnknownIdIsFine) {
  Catalogue shop;
  std::string a = shop.ok("hold_sale", hold_args("A", nullptr, 1));
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(1));
  std::string b = shop.ok("hold_sale", hold_args("B", nullptr, 2));
  struct Case {
    std::string id;
    std::vector<std::string> left;
  } cases[] = {{"no-such-bill", {a, b}}, {a, {b}}, {a, {b}}, {b, {}}};
  for (const auto& c : cases) {
    EXPECT_TRUE(shop.ok("delete_held", {{"id", c.id}}).is_null()) << c.id;
    Json list = shop.ok("list_held");
    ASSERT_EQ(list.size(), c.left.size()) << c.id;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["id"], c.left[i]);
  }
}

TEST(HeldBills, ArgumentsOfTheWrongShapeAreRefused) {
  Catalogue shop;
  struct Case {
    const char* rule;
    const char* command;
    Json args;
  } cases[] = {
      {"no payload", "hold_sale", {{"label", "A"}, {"customerId", nullptr}}},
      {"a label that is not text", "hold_sale", {{"label", 5}, {"customerId", nullptr}, {"payload", 1}}},
      {"no id", "delete_held", Json::object()},
      {"a fractional total", "log_cleared_sale", {{"items", 1}, {"total", 1.5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(shop.call(c.command, c.args)), "refused") << c.rule;
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM held_sales"), 0);
}

TEST(ClearedSale, WritesOneAuditEntryWithItemsAndWholeRupees) {
  Catalogue shop;
  shop.sign_in("cashier");
  struct Case {
    int64_t items;
    int64_t total;
    const char* summary;
  } cases[] = {
      {3, 12345, "Cleared a bill before payment \u00b7 3 items \u00b7 Rs 123"},
      {1, 99, "Cleared a bill before payment \u00b7 1 items \u00b7 Rs 0"},
      {12, 1234567800, "Cleared a bill before payment \u00b7 12 items \u00b7 Rs 12345678"},
      {2, -250, "Cleared a bill before payment \u00b7 2 items \u00b7 Rs -2"},
  };
  int64_t n = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(shop.ok("log_cleared_sale", {{"items", c.items}, {"total", c.total}}).is_null());
    ++n;
    auto db = shop.state.lock_db();
    ASSERT_EQ(db->one_i64("SELECT COUNT(*) FROM audit_log WHERE action = 'sale_cleared'"), n);
    auto st = db->prepare(
        "SELECT action, entity, entity_id, summary, details IS NULL, user_name FROM audit_log "
        "ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "sale_cleared");
    EXPECT_EQ(st.text(1), "sale");
    EXPECT_EQ(st.text(2), "");
    EXPECT_EQ(st.text(3), c.summary);
    EXPECT_EQ(st.i64(4), 1);
    EXPECT_EQ(st.text(5), "Bilal");
  }
  struct Refusal {
    int64_t items, total;
    const char* message;
  } refusals[] = {
      {1, 1'000'000'000'001, "The total of the cleared bill is out of range."},
      {-3, 500, "The number of items on the cleared bill can't be negative."},
  };
  for (const auto& c : refusals) {
    Reply r = shop.call("log_cleared_sale", {{"items", c.items}, {"total", c.total}});
    EXPECT_EQ(code_of(r), "invalid") << c.message;
    EXPECT_EQ(message_of(r), c.message);
  }
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'sale_cleared'"), n);
}

}  // namespace
}  // namespace tillane::testing
