#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"
#include "svc/customers/customer_save.h"

namespace tillane::testing {
namespace {

class CustomerSave : public ::testing::Test, public CustomerShop {
 protected:
  // The customer as every reader shows it: search, list and the page.
  void expect_everywhere(const Json& c) {
    std::string id = c["id"];
    Json found = ok("search_customers", {{"q", c["name"]}});
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0], c);
    Json listed = ok("list_customers", {{"filter", "all"}, {"q", c["name"]}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], c);
    EXPECT_EQ(ok("get_customer", {{"id", id}})["customer"], c);
  }
};

TEST_F(CustomerSave, AddedCustomerIsReadBackEverywhereWithKeysInOrder) {
  Json c = saved({{"name", "  Nadia Khan "},
                  {"phone", " 0321-765 4321 "},
                  {"allergies", "  Sulfa "},
                  {"tags", {"regular", "regular"}},
                  {"creditAllowed", true},
                  {"priceTier", "wholesale"},
                  {"notes", "   "},
                  {"openingBalance", -50000}});
  std::vector<std::string> keys;
  for (auto& [k, v] : c.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "phone", "allergies", "tags", "creditAllowed", "priceTier",
                                            "notes", "balance", "visits", "lifetime", "lastVisit", "createdAt",
                                            "refillDue"}));
  EXPECT_EQ(c["name"], "Nadia Khan");
  EXPECT_EQ(c["phone"], "0321-765 4321");
  EXPECT_EQ(c["allergies"], "Sulfa");
  EXPECT_EQ(c["tags"], Json({"regular", "regular"}));
  EXPECT_EQ(c["creditAllowed"], true);
  EXPECT_EQ(c["priceTier"], "wholesale");
  EXPECT_EQ(c["notes"], nullptr);
  EXPECT_EQ(c["balance"], -50000);
  EXPECT_EQ(c["createdAt"], now_rfc3339());
  expect_everywhere(c);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_ledger WHERE kind = 'opening' AND amount = -50000 AND note = "
                  "'Opening balance' AND ref_type IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'customer_create' AND entity = 'customer' AND "
                  "summary = 'Added customer Nadia Khan'"),
            1);
  {
    auto db = state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT tags FROM customers WHERE id = ?1", c["id"].get<std::string>()),
              "[\"regular\",\"regular\"]");
  }

  // An edit replaces every field; left-out members clear or reset; an opening balance is ignored.
  Json e = saved({{"id", c["id"]}, {"name", "Nadia K."}, {"openingBalance", 12000}});
  EXPECT_EQ(e["phone"], nullptr);
  EXPECT_EQ(e["allergies"], nullptr);
  EXPECT_EQ(e["tags"], Json::array());
  EXPECT_EQ(e["creditAllowed"], false);
  EXPECT_EQ(e["priceTier"], "retail");
  EXPECT_EQ(e["balance"], -50000);
  EXPECT_EQ(e["createdAt"], c["createdAt"]);
  expect_everywhere(e);
  EXPECT_EQ(ok("search_customers", {{"q", "Nadia Khan"}}), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'customer_update' AND summary = 'Edited customer "
                  "Nadia K.'"),
            1);
  EXPECT_EQ(rows("customer_ledger"), 1);
}

TEST_F(CustomerSave, RefusalsWriteNothing) {
  std::string nadia = customer("Nadia", "0321-765 4321");
  std::string seller = user_with({{"sell", "allow"}, {"customers", "deny"}});
  struct Case {
    const char* rule;
    Json input;
    bool as_cashier;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank name", {{"name", "  \t"}}, false, "invalid", "Add the customer's name."},
      {"six digits", {{"name", "A"}, {"phone", "12-34-56"}}, false, "invalid", "The phone number looks too short."},
      {"same digits as another", {{"name", "B"}, {"phone", " 03217654321 "}}, false, "invalid",
       "03217654321 already belongs to Nadia."},
      {"wholesale without customers", {{"name", "C"}, {"priceTier", "wholesale"}}, true, "invalid",
       "Only managers can give a customer wholesale prices."},
      {"edit without customers", {{"id", nadia}, {"name", "Nadia"}}, true, "forbidden",
       "Your role can't edit customers. Ask the owner to change your permissions."},
      {"edit of a customer that is gone", {{"id", "no-such-customer"}, {"name", "Ghost"}}, false, "invalid",
       "This customer no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    sign_in(c.as_cashier ? seller : "owner");
    expect_refused([&] { return save(c.input); }, c.code, c.message);
  }
}

TEST_F(CustomerSave, SellerWithoutCustomersAddsARetailCustomerWithoutCredit) {
  sign_in_with({{"sell", "allow"}, {"customers", "deny"}});
  Json c = saved({{"name", "Imran"}, {"creditAllowed", true}, {"openingBalance", 9000}, {"priceTier", "Wholesale"}});
  EXPECT_EQ(c["creditAllowed"], false);
  EXPECT_EQ(c["priceTier"], "retail");
  EXPECT_EQ(c["balance"], 0);
  EXPECT_EQ(rows("customer_ledger"), 0);
}

TEST_F(CustomerSave, PermissionLevelsForAdding) {
  struct Case {
    const char* level;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"approval", "approval_required", "A manager's PIN is needed to add customers."},
      {"deny", "forbidden", "Your role can't add customers. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    sign_in_with({{"sell", c.level}, {"customers", "allow"}});
    expect_refused([&] { return save({{"name", "Someone"}}); }, c.code, c.message);
  }
  sign_out();
  EXPECT_EQ(code_of(save({{"name", "Someone"}})), "no_session");
}

TEST_F(CustomerSave, PhoneRules) {
  std::string nadia = customer("Nadia", "0321-765 4321");
  // Keeping one's own phone passes; blanks mean no phone and skip the checks.
  EXPECT_EQ(saved({{"id", nadia}, {"name", "Nadia"}, {"phone", "03217654321"}})["phone"], "03217654321");
  EXPECT_EQ(saved({{"name", "Blank"}, {"phone", "   "}})["phone"], nullptr);
  // An inactive customer's phone is free again.
  {
    auto db = state.lock_db();
    db->run("UPDATE customers SET active = 0 WHERE id = ?1", nadia);
  }
  EXPECT_EQ(saved({{"name", "New Nadia"}, {"phone", "0321 7654321"}})["phone"], "0321 7654321");
  // Read by id, an inactive customer is still found.
  EXPECT_EQ(ok("get_customer", {{"id", nadia}})["customer"]["name"], "Nadia");
}

TEST_F(CustomerSave, OneCustomerPerPhoneWhateverItsForm) {
  struct Case {
    const char* first;
    const char* second;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"(0321)7654321", "0321 7654321", true},
      {"0321 7654321", "(0321)7654321", true},
      {"+92 321 7654321", "923217654321", true},
      {"923217654321", "03217654321", true},
      {"0321-765 4321", "03217654321", true},
      {"03217654321", "0092 321 7654321", true},
      {"+92 (0)321 7654321", "0321.7654321", true},
      {"0321 7654321", "+92 321 7654322", false},
      {"+44 20 7946 0958", "0044 20 7946 0958", true},
      {"+44 20 7946 0958", "020 7946 0958", false},
      {"9234567", "0923 4567", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    CustomerShop shop;
    std::string first = shop.customer("First", c.first);
    auto second = [&] { return shop.save({{"name", "Second"}, {"phone", c.second}}); };
    if (c.refused) {
      shop.expect_refused(second, "invalid", std::string(c.second) + " already belongs to First.");
      // The first customer may write its own number the other way.
      EXPECT_EQ(code_of(shop.save({{"id", first}, {"name", "First"}, {"phone", c.second}})), "ok");
    } else {
      EXPECT_EQ(code_of(second()), "ok");
    }
  }
}

TEST_F(CustomerSave, OpeningBalanceZeroWritesNoLedgerRowAndTheRangeIsChecked) {
  EXPECT_EQ(saved({{"name", "Zero"}, {"openingBalance", 0}})["balance"], 0);
  EXPECT_EQ(rows("customer_ledger"), 0);
  expect_refused([&] { return save({{"name", "Huge"}, {"openingBalance", int64_t{1'000'000'000'001}}}); },
                 "invalid");
}

TEST_F(CustomerSave, UndecodableInputIsRefused) {
  for (const Json& in : {Json{{"phone", "0300"}}, Json{{"name", "A"}, {"tags", "x"}}, Json{{"name", 5}},
                         Json{{"name", "A"}, {"openingBalance", 1.5}}}) {
    EXPECT_EQ(code_of(save(in)), "refused") << in.dump();
  }
}

TEST_F(CustomerSave, WorksInsideACallersTransaction) {
  Session owner = sign_in_owner();
  auto db = state.lock_db();
  {
    db::Tx outer(*db);
    CustomerInput in;
    in.name = "Inside";
    Customer c = save_customer_tx(*db, owner, state.device_id, in);
    EXPECT_EQ(c.name, "Inside");
    // Not committed by the outer caller: rolled back with it.
  }
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM customers WHERE name = 'Inside'"), 0);
  {
    db::Tx outer(*db);
    CustomerInput in;
    in.name = "Kept";
    save_customer_tx(*db, owner, state.device_id, in);
    outer.commit();
  }
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM customers WHERE name = 'Kept'"), 1);
}

}  // namespace
}  // namespace tillane::testing
