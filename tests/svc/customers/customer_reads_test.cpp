#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

class CustomerReads : public ::testing::Test, public CustomerShop {
 protected:
  std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c["name"]);
    return out;
  }
  std::vector<std::string> search(const std::string& q) { return names(ok("search_customers", {{"q", q}})); }
  std::vector<std::string> list(const std::string& filter, const Json& q = nullptr) {
    return names(ok("list_customers", {{"filter", filter}, {"q", q}}));
  }
  void deactivate(const std::string& id) {
    auto db = state.lock_db();
    db->run("UPDATE customers SET active = 0 WHERE id = ?1", id);
  }
};

TEST_F(CustomerReads, EmptySearchGivesTheMostRecentlySeenFirstThenTheRest) {
  std::string old_buyer = customer("Old buyer");
  std::string new_buyer = customer("New buyer");
  std::string held = customer("Voided buyer");
  customer("Never bought");
  sale_to(old_buyer, 2, 0, 1);
  sale_to(new_buyer, 2, 0, 5);
  Json v = sale_to(held, 2, 0, 9);
  {
    auto db = state.lock_db();
    db->run("UPDATE sales SET status = 'void' WHERE id = ?1", v["id"].get<std::string>());
  }
  auto got = search("");
  ASSERT_EQ(got.size(), 6u);
  // A sale that is not completed still counts as the last visit.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"Voided buyer", "New buyer", "Old buyer"}));
  Json voided = ok("search_customers", {{"q", "Voided"}})[0];
  EXPECT_EQ(voided["visits"], 0);
  EXPECT_EQ(voided["lifetime"], 0);
  EXPECT_EQ(voided["lastVisit"], "2025-03-10T07:09:00.000Z");
  Json newer = ok("search_customers", {{"q", "New buyer"}})[0];
  EXPECT_EQ(newer["visits"], 1);
  EXPECT_EQ(newer["lifetime"], 500);
  EXPECT_EQ(newer["refillDue"], false);

  deactivate(new_buyer);
  EXPECT_EQ(search("buyer"), (std::vector<std::string>{"Voided buyer", "Old buyer"}));
}

TEST_F(CustomerReads, OrderHoldsBeyondTheNewestBills) {
  std::string early = customer("Early");
  std::string busy = customer("Busy");
  customer("Never");
  {
    auto db = state.lock_db();
    db->run("INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
            "VALUES ('old', 'T-old', ?1, ?2, 'device-test', 100, 100, '2024-01-01T00:00:00.000Z')",
            early, id("owner"));
    db->run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
            "INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, created_at) "
            "SELECT 'b' || i, 'T-' || i, ?1, ?2, 'device-test', 100, 100, '2025-01-01T00:00:00.000Z' FROM n",
            busy, id("owner"));
  }
  auto got = search("");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), (std::vector<std::string>{"Busy", "Early"}));
  std::vector<std::string> never(got.begin() + 2, got.end());
  std::sort(never.begin(), never.end());
  EXPECT_EQ(never, (std::vector<std::string>{"Ayesha", "Karim Traders", "Never"}));
  // With thousands of matches the newest bills are walked first; Early's is far behind Busy's.
  {
    auto db = state.lock_db();
    db->run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO customers (id, name, created_at, updated_at) SELECT 'f' || i, 'Filler ' || i, 'x', 'x' FROM n");
  }
  got = search("");
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), (std::vector<std::string>{"Busy", "Early"}));
  EXPECT_EQ(ok("search_customers", {{"q", ""}})[1]["lastVisit"], "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(search("early"), std::vector<std::string>{"Early"});
  EXPECT_EQ(ok("search_customers", {{"q", "early"}})[0]["lastVisit"], "2024-01-01T00:00:00.000Z");
}

TEST_F(CustomerReads, SearchIsCappedAtThirty) {
  for (int i = 0; i < 32; ++i) customer("Bulk " + std::to_string(i));
  EXPECT_EQ(search("Bulk").size(), 30u);
  EXPECT_EQ(list("all", "Bulk").size(), 32u);
}

TEST_F(CustomerReads, PhoneDigitsAndNames) {
  // Stored as another computer may have sent them: the same digits three ways.
  for (auto [name, phone] : {std::pair{"Spaced", "0321 7654321"}, {"Plain", "03217654321"}, {"Intl", "+92 321 7654321"}}) {
    auto db = state.lock_db();
    db->run("INSERT INTO customers (id, name, phone, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')", new_id(),
            name, phone);
  }
  customer("Ali 12 Traders");
  customer("Alia", "0333 5512999");
  struct Case {
    const char* q;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"0321-7654321", {"Intl", "Plain", "Spaced"}},
      {"+92 321 7654321", {"Intl", "Plain", "Spaced"}},
      {"923217654321", {"Intl", "Plain", "Spaced"}},
      {"(0321) 765", {"Intl", "Plain", "Spaced"}},
      {"  spaced ", {"Spaced"}},
      {"ali 12", {"Ali 12 Traders", "Alia", "Ayesha", "Karim Traders"}},  // the last two by phone
      {"5512", {"Alia"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    auto got = search(c.q);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names) << c.q;
  }
}

TEST_F(CustomerReads, ListFiltersAndOrder) {
  // The shop already holds Ayesha (credit) and Karim Traders (wholesale).
  std::string debtor = saved({{"name", "big debtor"}, {"openingBalance", 90000}})["id"];
  saved({{"name", "Small Debtor"}, {"openingBalance", 100}});
  saved({{"name", "in credit"}, {"openingBalance", -500}});
  saved({{"name", "Credit Only"}, {"creditAllowed", true}});
  struct Case {
    const char* filter;
    Json q;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"all", nullptr, {"Ayesha", "big debtor", "Credit Only", "in credit", "Karim Traders", "Small Debtor"}},
      {"everyone", nullptr, {"Ayesha", "big debtor", "Credit Only", "in credit", "Karim Traders", "Small Debtor"}},
      {"credit", nullptr, {"Ayesha", "Credit Only"}},
      {"wholesale", nullptr, {"Karim Traders"}},
      {"balance", nullptr, {"big debtor", "Small Debtor", "in credit"}},
      {"all", " DEBTOR ", {"big debtor", "Small Debtor"}},
      {"all", "0300-123", {"Ayesha", "Karim Traders"}},
      {"all", "+92 300 1234567", {"Ayesha", "Karim Traders"}},
      {"credit", "(0300) 1234567", {"Ayesha"}},
      {"balance", "+92 300", {}},
      {"refill", nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.filter, c.q), c.names) << c.filter << " " << c.q.dump();

  // A payment that clears the balance takes the customer off the balance list.
  ok("receive_customer_payment", {{"customerId", debtor}, {"amount", 90000}, {"method", "bank"}, {"note", nullptr}});
  EXPECT_EQ(list("balance"), (std::vector<std::string>{"Small Debtor", "in credit"}));
  deactivate(debtor);
  EXPECT_EQ(list("all", "debtor"), (std::vector<std::string>{"Small Debtor"}));
}

// The balance list gives the rows and order of the one statement it is
// defined by, also for customers of the same name and balance, inactive
// ones and ones whose payments clear them, while payments come in between reads.
TEST_F(CustomerReads, BalanceListMatchesTheOneStatement) {
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i)
    ids.push_back(saved({{"name", i % 3 ? "Twin" : "twin"}, {"phone", "0300 12" + std::to_string(i)},
                         {"openingBalance", i % 4 == 3 ? -500 : 1000 * (1 + i % 2)}})["id"]);
  deactivate(ids[4]);
  auto reference = [&](const std::string& q) {
    auto db = state.lock_db();
    auto st = db->prepare(R"sql(SELECT id FROM (SELECT c.id, c.name, c.phone,
  (SELECT COALESCE(SUM(amount), 0) FROM customer_ledger WHERE customer_id = c.id) AS balance
  FROM customers c WHERE c.active = 1) x
WHERE balance <> 0 AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR (?3 <> '' AND instr(phone_key(phone), ?3) > 0))
ORDER BY -balance, name COLLATE NOCASE LIMIT 1000)sql");
    bool digits = !q.empty() && q.find_first_not_of("0123456789 ") == std::string::npos;
    std::string key;
    for (char c : q)
      if (c >= '0' && c <= '9') key += c;
    st.bind_all(q, "%" + q + "%", digits ? key : std::string());
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
  };
  auto got = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const auto& c : ok("list_customers", {{"filter", "balance"}, {"q", q}})) out.push_back(c["id"]);
    return out;
  };
  for (const char* q : {"", "twin", "0300 121", "zz"}) EXPECT_EQ(got(q), reference(q)) << q;
  ok("receive_customer_payment", {{"customerId", ids[1]}, {"amount", 2000}, {"method", "cash"}, {"note", nullptr}});
  ok("receive_customer_payment", {{"customerId", ids[2]}, {"amount", 1000}, {"method", "cash"}, {"note", nullptr}});
  saved({{"name", "TWIN"}, {"openingBalance", 1000}});
  for (const char* q : {"", "twin", "0300 121", "zz"}) EXPECT_EQ(got(q), reference(q)) << q;
  EXPECT_EQ(got("twin").size(), 7u);
}

TEST_F(CustomerReads, UnreadableTagsReadAsNone) {
  std::string id = customer("Tagged");
  for (const char* stored : {"not json", "{\"a\":1}", "[1,2]", "\"x\""}) {
    {
      auto db = state.lock_db();
      db->run("UPDATE customers SET tags = ?2 WHERE id = ?1", id, stored);
    }
    EXPECT_EQ(ok("search_customers", {{"q", "Tagged"}})[0]["tags"], Json::array()) << stored;
    EXPECT_EQ(ok("list_customers", {{"filter", "all"}, {"q", "Tagged"}})[0]["tags"], Json::array()) << stored;
  }
}

TEST_F(CustomerReads, ReadsNeedASignedInUser) {
  sign_out();
  for (auto [cmd, args] : std::vector<std::pair<const char*, Json>>{
           {"search_customers", {{"q", ""}}}, {"list_customers", {{"filter", "all"}}}, {"get_customer", {{"id", "x"}}}})
    EXPECT_EQ(code_of(call(cmd, args)), "no_session") << cmd;
}

}  // namespace
}  // namespace tillane::testing
