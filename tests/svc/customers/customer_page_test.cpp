#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

class CustomerPage : public ::testing::Test, public CustomerShop {
 protected:
  Json sell_lines(const std::string& customer_id, Json lines, int64_t total, int minutes, Json payments = nullptr) {
    set_clock_for_tests(catalogue_now() + std::chrono::minutes(minutes));
    Json in = bill(std::move(lines), total);
    in["customerId"] = customer_id;
    if (!payments.is_null()) in["payments"] = payments;
    Reply r = sell(in);
    set_clock_for_tests(catalogue_now());
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value;
  }
};

TEST_F(CustomerPage, NewCustomerHasEmptyListsAndKeysInOrder) {
  std::string id = customer("Fresh");
  Json page = ok("get_customer", {{"id", id}});
  std::vector<std::string> keys;
  for (auto& [k, v] : page.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"customer", "ledger", "recentItems", "sales"}));
  EXPECT_EQ(page["ledger"], Json::array());
  EXPECT_EQ(page["recentItems"], Json::array());
  EXPECT_EQ(page["sales"], Json::array());
  EXPECT_EQ(page["customer"]["balance"], 0);
  Reply r = call("get_customer", {{"id", "no-such-id"}});
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "This customer no longer exists.");
}

TEST_F(CustomerPage, RecentItemsAndBills) {
  std::string id = saved({{"name", "Regular"}, {"creditAllowed", true}})["id"];
  sell_lines(id, Json::array({line(panadol, 2), line(panadol, 2)}), 1000, 1);
  sell_lines(id, Json::array({line(panadol, 2)}), 500, 2);
  Json split = sell_lines(id, Json::array({line(panadol, 1, "Strip"), line(amoxil, 1, "Capsule")}), 3400, 3,
                          Json::array({pay("cash", 1400), pay("account", 2000)}));
  Json voided = sell_lines(id, Json::array({line(amoxil, 1, "Capsule")}), 1000, 4);
  {
    auto db = state.lock_db();
    db->run("UPDATE sales SET status = 'void' WHERE id = ?1", voided["id"].get<std::string>());
    // A bill without payment rows.
    db->run("DELETE FROM sale_payments WHERE sale_id IN (SELECT id FROM sales WHERE created_at = ?1)",
            "2025-03-10T07:02:00.000Z");
  }
  Json page = ok("get_customer", {{"id", id}});
  Json items = page["recentItems"];
  ASSERT_EQ(items.size(), 2u) << items.dump();
  EXPECT_EQ(items[0], (Json{{"productId", amoxil},
                            {"name", "Amoxil"},
                            {"generic", nullptr},
                            {"lastBought", "2025-03-10T07:03:00.000Z"},
                            {"unitName", "Capsule"},
                            {"times", 1}}));
  EXPECT_EQ(items[1]["name"], "Panadol 500mg");
  EXPECT_EQ(items[1]["generic"], "Paracetamol");
  EXPECT_EQ(items[1]["times"], 4);
  EXPECT_EQ(items[1]["unitName"], "Strip");

  Json sales = page["sales"];
  ASSERT_EQ(sales.size(), 3u);
  EXPECT_EQ(sales[0]["id"], split["id"]);
  EXPECT_EQ(sales[0]["items"], 2);
  EXPECT_EQ(sales[0]["total"], 3400);
  EXPECT_EQ(sales[0]["methods"], "cash, account");
  EXPECT_EQ(sales[1]["methods"], "");
  std::vector<std::string> keys;
  for (auto& [k, v] : sales[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "invoiceNo", "createdAt", "items", "total", "methods"}));
  EXPECT_EQ(page["customer"]["visits"], 3);
  EXPECT_EQ(page["customer"]["lastVisit"], "2025-03-10T07:04:00.000Z");

  // The voided bill's line is the latest for Amoxil, so it gives the unit; an archived product drops out.
  ok("archive_product", {{"id", amoxil}});
  items = ok("get_customer", {{"id", id}})["recentItems"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["productId"], panadol);
}

TEST_F(CustomerPage, OnlyTheLatestHundredBillsAreSent) {
  std::string id = customer("Frequent");
  {
    auto db = state.lock_db();
    for (int i = 0; i < 101; ++i)
      db->run("INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
              "VALUES (?1, ?2, ?3, ?4, 'device-test', 500, 500, ?5)",
              new_id(), "T-" + std::to_string(i), id, this->id("owner"),
              format_utc_rfc3339(catalogue_now() + std::chrono::minutes(i)));
  }
  Json page = ok("get_customer", {{"id", id}});
  ASSERT_EQ(page["sales"].size(), 100u);
  EXPECT_EQ(page["sales"][0]["createdAt"], "2025-03-10T08:40:00.000Z");
  EXPECT_EQ(page["sales"][99]["createdAt"], "2025-03-10T07:01:00.000Z");
  EXPECT_EQ(page["customer"]["lifetime"], 101 * 500);
  EXPECT_EQ(page["customer"]["visits"], 101);
}

}  // namespace
}  // namespace tillane::testing
