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

// The recent items are the customer's live products by their latest completed
// bill, ties by product id, twelve at most: the rows of the one grouped
// statement they are defined by, also when products are archived between reads.
TEST_F(CustomerPage, RecentItemsMatchTheOneStatement) {
  std::string id = customer("Many Things");
  std::vector<std::string> products;
  {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF");
    std::string user = *db->opt_text("SELECT id FROM users LIMIT 1");
    for (int i = 0; i < 16; ++i) {
      std::string p = "zp-" + std::to_string(100 - i);  // ids not in the order they are bought
      products.push_back(p);
      db->run("INSERT INTO products (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", p,
              "Item " + std::to_string(i), "2025-01-01T00:00:00.000Z");
    }
    // Eight bills of three lines; a bill's products share their latest time.
    for (int b = 0; b < 8; ++b) {
      std::string sale = "zs-" + std::to_string(b);
      db->run("INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, status, subtotal, total, created_at) "
              "VALUES (?1, ?2, ?3, ?4, 'd', ?5, 100, 100, ?6)",
              sale, "Z-" + std::to_string(b), id, user, b == 6 ? "void" : "completed",
              "2025-03-0" + std::to_string(1 + b % 4) + "T10:00:00.000Z");
      for (int k = 0; k < 3; ++k)
        db->run("INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, sort) "
                "VALUES (?1, ?2, ?3, 'Piece', 1, 1, 100, 100, ?4)",
                sale + "-" + std::to_string(k), sale, products[(b * 2 + k) % 16], k);
    }
    db->exec("PRAGMA foreign_keys = ON");
  }
  auto reference = [&] {
    auto db = state.lock_db();
    auto st = db->prepare(R"sql(SELECT l.product_id, MAX(s.created_at), COUNT(*)
FROM sale_lines l JOIN sales s ON s.id = l.sale_id JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE s.customer_id = ?1 AND s.status = 'completed' AND p.active = 1
GROUP BY l.product_id ORDER BY MAX(s.created_at) DESC LIMIT 12)sql");
    st.bind_all(id);
    Json out = Json::array();
    while (st.step()) out.push_back(Json::array({st.text(0), st.text(1), st.i64(2)}));
    return out;
  };
  auto got = [&] {
    Json out = Json::array();
    Json page = ok("get_customer", {{"id", id}});
    for (const auto& i : page["recentItems"])
      out.push_back(Json::array({i["productId"], i["lastBought"], i["times"]}));
    return out;
  };
  EXPECT_EQ(got().size(), 12u);
  EXPECT_EQ(got(), reference());
  for (int i : {3, 4, 9}) ok("archive_product", {{"id", products[i]}});
  EXPECT_EQ(got(), reference());
  EXPECT_EQ(got().size(), 12u);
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
