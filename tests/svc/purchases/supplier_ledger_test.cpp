#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"

namespace tillane::testing {
namespace {

class SupplierLedger : public ::testing::Test, public PurchaseShop {};

TEST_F(SupplierLedger, MethodsNotesAndCashMovements) {
  struct Case {
    const char* method;
    Json note;
    std::string stored_note;
    bool cash;
  };
  const std::vector<Case> cases = {
      {"bank", "  TRX-4471  ", "Payment \u00b7 bank transfer \u00b7 TRX-4471", false},
      {"cheque", nullptr, "Payment \u00b7 cheque", false},
      {"cash", "   ", "Payment \u00b7 cash", true},
      {"Cash", nullptr, "Payment \u00b7 bank transfer", false},
      {"wallet", "ref 9", "Payment \u00b7 bank transfer \u00b7 ref 9", false},
  };
  Session owner = sign_in_owner();
  for (const auto& c : cases) {
    std::string name = std::string("Payee ") + c.method;
    std::string id = supplier(name, 0, 500000);
    Reply r = pay(id, 200000, c.method, c.note);
    ASSERT_EQ(code_of(r), "ok") << c.method << ": " << message_of(r);
    EXPECT_EQ(r.value, 300000) << c.method;
    EXPECT_EQ(text("SELECT amount || '|' || ref_type || '|' || note || '|' || user_id || '|' || "
                   "COALESCE(ref_id, '-') || '|' || COALESCE(due_date, '-') FROM supplier_ledger "
                   "WHERE supplier_id = ?1 AND kind = 'payment'",
                   id),
              "-200000|" + std::string(c.method) + "|" + c.stored_note + "|" + owner.user_id + "|-|-")
        << c.method;
    EXPECT_EQ(text("SELECT COUNT(*) || '|' || COALESCE(MAX(amount), '') || '|' || COALESCE(MAX(note), '') || '|' || "
                   "COALESCE(MAX(kind), '') || '|' || COALESCE(MAX(user_id), '') FROM cash_movements "
                   "WHERE ref_type = 'supplier' AND ref_id = ?1",
                   id),
              c.cash ? "1|-200000|Paid " + name + "|supplier_payment|" + owner.user_id : "0||||")
        << c.method;
    EXPECT_EQ(text("SELECT summary FROM audit_log WHERE action = 'supplier_payment' AND entity = 'supplier' AND "
                   "entity_id = ?1",
                   id),
              "Paid Rs 2000 to " + name);
    // Every reader sees the payment.
    EXPECT_EQ(listed(id)["payable"], 300000) << c.method;
    Json ledger = ok("get_supplier", {{"id", id}})["ledger"];
    ASSERT_EQ(ledger.size(), 2u) << c.method;
    EXPECT_EQ(ledger[0]["kind"], "payment");
    EXPECT_EQ(ledger[0]["note"], c.stored_note);
    EXPECT_EQ(ledger[0]["balance"], 300000);
  }
}

TEST_F(SupplierLedger, CashLeavesTheOpenShiftsDrawer) {
  std::string id = supplier("Drawer Pharma", 0, 500000);
  Json shift = ok("open_shift", {{"openingCash", 1000000}});
  ASSERT_TRUE(shift.is_object());
  int64_t before = ok("current_shift")["expectedCash"];
  ASSERT_EQ(code_of(pay(id, 150000, "cash")), "ok");
  EXPECT_EQ(ok("current_shift")["expectedCash"], before - 150000);
  EXPECT_EQ(text("SELECT shift_id FROM cash_movements WHERE ref_id = ?1", id), shift["shiftId"]);

  // Without an open shift the movement belongs to none.
  sign_in_owner();
  std::string other = supplier("No Shift Traders");
  ASSERT_EQ(code_of(pay(other, 100, "cash")), "ok");
  EXPECT_EQ(text("SELECT COALESCE(shift_id, 'none') FROM cash_movements WHERE ref_id = ?1", other), "none");
}

TEST_F(SupplierLedger, RefusedPaymentsWriteNothing) {
  std::string id = supplier("Refused", 0, 500000);
  std::string approver = user_with({{"suppliers", "approval"}});
  std::string denied = user_with({{"suppliers", "deny"}});
  struct Case {
    const char* rule;
    std::string who;
    std::string supplier;
    int64_t amount;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zero", "owner", id, 0, "invalid", "Enter the amount paid."},
      {"negative, unknown supplier", "owner", "nobody", -5, "invalid", "Enter the amount paid."},
      {"beyond the money bound", "owner", id, int64_t{1'000'000'000'001}, "invalid",
       "A payment can't be more than Rs 10000000000."},
      {"unknown supplier", "owner", "nobody", 100, "db", "Database error: Query returned no rows"},
      {"role at approval", approver, id, 100, "approval_required", "A manager's PIN is needed to pay suppliers."},
      {"role denied", denied, id, 100, "forbidden",
       "Your role can't pay suppliers. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    sign_in(c.who);
    expect_refused([&] { return pay(c.supplier, c.amount, "cash"); }, c.code, c.message);
  }
  sign_in_owner();
  EXPECT_EQ(listed(id)["payable"], 500000);
  for (Json bad : {Json(10.5), Json("100"), Json(nullptr)})
    EXPECT_EQ(code_of(call("pay_supplier", {{"supplierId", id}, {"amount", bad}, {"method", "cash"}})), "refused")
        << bad.dump();
}

TEST_F(SupplierLedger, OverpayingLeavesACreditAndNoDueDate) {
  std::string id = supplier("Overpaid", 30);
  ledger_row(id, "bill", 500000, "2025-03-20", std::nullopt, "2025-02-18T09:00:00.000Z");
  EXPECT_EQ(listed(id)["nextDue"], "2025-03-20");
  EXPECT_EQ(ok("pay_supplier", {{"supplierId", id}, {"amount", 600000}, {"method", "bank"}}), -100000);
  Json s = listed(id);
  EXPECT_EQ(s["payable"], -100000);
  EXPECT_EQ(s["nextDue"], nullptr);
}

TEST_F(SupplierLedger, AuditRupeesInTheShortestForm) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {150000, "1500"}, {150050, "1500.5"}, {150005, "1500.05"}, {1, "0.01"}};
  for (const auto& [amount, rupees] : cases) {
    std::string id = supplier("Audit " + rupees);
    ASSERT_EQ(code_of(pay(id, amount, "bank")), "ok");
    EXPECT_EQ(text("SELECT summary FROM audit_log WHERE action = 'supplier_payment' AND entity_id = ?1", id),
              "Paid Rs " + rupees + " to Audit " + rupees);
  }
}

TEST_F(SupplierLedger, LedgerIsNewestFirstWithRunningBalancesAndDueDates) {
  std::string id = supplier("Running", 30, 100000);  // opening at the pinned time
  ledger_row(id, "bill", 250000, "2025-04-09", std::nullopt, "2025-03-10T07:00:01.000Z");
  ledger_row(id, "bill", 50000, "2025-04-10", "Bill INV-7", "2025-03-10T07:00:02.000Z");
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(1));
  ASSERT_EQ(ok("pay_supplier", {{"supplierId", id}, {"amount", 300000}, {"method", "cheque"}}), 100000);
  set_clock_for_tests(catalogue_now());
  {
    auto db = state.lock_db();
    db->run("INSERT INTO supplier_ledger (id, supplier_id, kind, amount, user_id, created_at) VALUES "
            "('gone', ?1, 'adjustment', 700, 'gone-user', '2025-03-10T07:05:00.000Z')",
            id);
  }
  Json detail = ok("get_supplier", {{"id", id}});
  Json ledger = detail["ledger"];
  ASSERT_EQ(ledger.size(), 5u);
  EXPECT_EQ(keys(ledger[0]), (std::vector<std::string>{"id", "createdAt", "kind", "amount", "note", "balance", "userName"}));
  struct Want {
    const char* kind;
    int64_t amount;
    Json note;
    int64_t balance;
    Json user;
  };
  const std::vector<Want> want = {
      {"adjustment", 700, nullptr, 100700, nullptr},
      {"payment", -300000, "Payment \u00b7 cheque", 100000, "Sana"},
      {"bill", 50000, "Bill INV-7", 400000, nullptr},
      {"bill", 250000, "2025-04-09", 350000, nullptr},
      {"opening", 100000, "Opening balance", 100000, "Sana"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(ledger[i]["kind"], want[i].kind) << i;
    EXPECT_EQ(ledger[i]["amount"], want[i].amount) << i;
    EXPECT_EQ(ledger[i]["note"], want[i].note) << i;
    EXPECT_EQ(ledger[i]["userName"], want[i].user) << i;
    EXPECT_EQ(ledger[i]["balance"], want[i].balance) << i;
  }
  EXPECT_EQ(detail["supplier"]["payable"], ledger[0]["balance"]);
}

}  // namespace
}  // namespace tillane::testing
