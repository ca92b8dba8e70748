#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

class CustomerLedger : public ::testing::Test, public CustomerShop {
 protected:
  Reply pay_in(const std::string& id, int64_t amount, const std::string& method, const Json& note = nullptr) {
    return call("receive_customer_payment", {{"customerId", id}, {"amount", amount}, {"method", method}, {"note", note}});
  }
  std::string stored(const std::string& sql, const std::string& id) {
    auto db = state.lock_db();
    return db->opt_text(sql, id).value_or("-");
  }
};

TEST_F(CustomerLedger, MethodsNotesAndCashMovements) {
  struct Case {
    const char* method;
    Json note;
    std::string stored_note;
    bool cash;
  };
  const std::vector<Case> cases = {
      {"cash", nullptr, "Payment received \u00b7 cash", true},
      {"bank", " ref 123 ", "Payment received \u00b7 bank transfer \u00b7 ref 123", false},
      {"wallet", "  ", "Payment received \u00b7 JazzCash / Easypaisa", false},
      {"Cash", nullptr, "Payment received", false},
  };
  Session owner = sign_in_owner();
  for (const auto& c : cases) {
    std::string id = saved({{"name", std::string("Payer ") + c.method}, {"openingBalance", 40000}})["id"];
    Reply r = pay_in(id, 25000, c.method, c.note);
    ASSERT_EQ(code_of(r), "ok") << message_of(r);
    EXPECT_EQ(r.value, 15000) << c.method;
    EXPECT_EQ(stored("SELECT note || '|' || ref_type || '|' || amount || '|' || user_id FROM customer_ledger WHERE "
                     "customer_id = ?1 AND kind = 'payment'",
                     id),
              c.stored_note + "|" + c.method + "|-25000|" + owner.user_id)
        << c.method;
    EXPECT_EQ(stored("SELECT COUNT(*) || '|' || COALESCE(MAX(amount), '') || '|' || COALESCE(MAX(note), '') FROM "
                     "cash_movements WHERE ref_type = 'customer' AND ref_id = ?1 AND kind = 'customer_payment'",
                     id),
              c.cash ? "1|25000|Received from Payer cash" : "0||")
        << c.method;
    EXPECT_EQ(stored("SELECT summary FROM audit_log WHERE action = 'customer_payment' AND entity_id = ?1", id),
              "Received Rs 250 from Payer " + std::string(c.method));
    // The readers see the new balance.
    EXPECT_EQ(ok("get_customer", {{"id", id}})["customer"]["balance"], 15000);
    EXPECT_EQ(ok("search_customers", {{"q", std::string("Payer ") + c.method}})[0]["balance"], 15000);
  }
}

TEST_F(CustomerLedger, CashGoesToTheOpenShiftAndShortestRupees) {
  std::string id = customer("Shifted");
  {
    auto db = state.lock_db();
    db->run("INSERT INTO shifts (id, user_id, device_id, opened_at) VALUES ('s1', ?1, 'device-test', 'x')", this->id("owner"));
  }
  Session s = sign_in_owner();
  s.shift_id = "s1";
  state.replace_session(s);
  EXPECT_EQ(ok("receive_customer_payment", {{"customerId", id}, {"amount", 15050}, {"method", "cash"}}), -15050);
  EXPECT_EQ(stored("SELECT shift_id FROM cash_movements WHERE ref_id = ?1", id), "s1");
  EXPECT_EQ(stored("SELECT summary FROM audit_log WHERE action = 'customer_payment' AND entity_id = ?1", id),
            "Received Rs 150.5 from Shifted");
  // Without an open shift the movement has none.
  sign_in_owner();
  ok("receive_customer_payment", {{"customerId", id}, {"amount", 1}, {"method", "cash"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE shift_id IS NULL AND amount = 1"), 1);
}

TEST_F(CustomerLedger, RefusedPaymentsWriteNothing) {
  std::string id = customer("Refused");
  std::string seller = user_with({{"sell", "approval"}});
  struct Case {
    const char* rule;
    std::string who;
    std::string customer;
    int64_t amount;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zero", "owner", id, 0, "invalid", "Enter the amount received."},
      {"negative", "owner", id, -100, "invalid", "Enter the amount received."},
      {"too large", "owner", id, int64_t{1'000'000'000'001}, "invalid",
       "A payment can't be more than Rs 10000000000."},
      {"unknown customer", "owner", "nobody", 100, "db", "Database error: Query returned no rows"},
      {"approval level", seller, id, 100, "approval_required", "A manager's PIN is needed to take payments."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    sign_in(c.who);
    expect_refused([&] { return pay_in(c.customer, c.amount, "cash"); }, c.code, c.message);
  }
}

TEST_F(CustomerLedger, LedgerIsNewestFirstWithRunningBalances) {
  std::string id = saved({{"name", "Running"}, {"openingBalance", 1000}, {"creditAllowed", true}})["id"];
  Json sale = sale_to(id, 10, 2500, 1);
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(2));
  Reply r = pay_in(id, 3000, "wallet");
  set_clock_for_tests(catalogue_now());
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(r.value, 500);
  Json page = ok("get_customer", {{"id", id}});
  Json ledger = page["ledger"];
  ASSERT_EQ(ledger.size(), 3u);
  std::vector<std::string> keys;
  for (auto& [k, v] : ledger[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "kind", "amount", "note", "balance", "userName"}));
  EXPECT_EQ(ledger[0]["kind"], "payment");
  EXPECT_EQ(ledger[0]["amount"], -3000);
  EXPECT_EQ(ledger[0]["balance"], 500);
  EXPECT_EQ(ledger[0]["userName"], "Sana");
  EXPECT_EQ(ledger[1]["kind"], "sale");
  EXPECT_EQ(ledger[1]["balance"], 3500);
  EXPECT_EQ(ledger[2]["kind"], "opening");
  EXPECT_EQ(ledger[2]["note"], "Opening balance");
  EXPECT_EQ(ledger[2]["balance"], 1000);
  EXPECT_EQ(page["customer"]["balance"], ledger[0]["balance"]);
}

TEST_F(CustomerLedger, PaymentsOfAGoneUserShowNoName) {
  std::string id = customer("Orphan");
  {
    auto db = state.lock_db();
    db->run("INSERT INTO customer_ledger (id, customer_id, kind, amount, user_id, created_at) VALUES "
            "('l1', ?1, 'adjustment', 700, 'gone-user', 'x')",
            id);
  }
  Json ledger = ok("get_customer", {{"id", id}})["ledger"];
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["userName"], nullptr);
  EXPECT_EQ(ledger[0]["note"], nullptr);
  EXPECT_EQ(ledger[0]["balance"], 700);
}

}  // namespace
}  // namespace tillane::testing
