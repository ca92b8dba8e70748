#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"

namespace tillane::testing {
namespace {

class Suppliers : public ::testing::Test, public PurchaseShop {};

TEST_F(Suppliers, SavedFieldsReadBackTrimmedThroughListAndGet) {
  Reply r = save_supplier({{"name", "  Hilton Pharma  "},
                           {"phone", " 042-1234567 "},
                           {"contactPerson", " Imran "},
                           {"address", "  "},
                           {"termsDays", 30},
                           {"notes", " Calls on Mondays "},
                           {"unknownKey", 5}});
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  std::string id = r.value;
  EXPECT_EQ(id.size(), 36u);
  Json s = listed(id);
  EXPECT_EQ(keys(s), (std::vector<std::string>{"id", "name", "phone", "contactPerson", "address", "termsDays", "notes",
                                               "payable", "nextDue", "lastPurchase", "boughtYtd"}));
  EXPECT_EQ(s, (Json{{"id", id},
                     {"name", "Hilton Pharma"},
                     {"phone", "042-1234567"},
                     {"contactPerson", "Imran"},
                     {"address", nullptr},
                     {"termsDays", 30},
                     {"notes", "Calls on Mondays"},
                     {"payable", 0},
                     {"nextDue", nullptr},
                     {"lastPurchase", nullptr},
                     {"boughtYtd", 0}}));
  Json detail = ok("get_supplier", {{"id", id}});
  EXPECT_EQ(keys(detail), (std::vector<std::string>{"supplier", "ledger"}));
  EXPECT_TRUE(detail["ledger"].is_array() && detail["ledger"].empty());
  EXPECT_EQ(text("SELECT summary || '|' || action || '|' || entity || '|' || user_name FROM audit_log WHERE entity_id = ?1",
                 id),
            "Saved supplier Hilton Pharma|supplier_save|supplier|Sana");
  EXPECT_EQ(text("SELECT created_at = updated_at AND active = 1 FROM suppliers WHERE id = ?1", id), "1");

  // Editing replaces every field, keeps the creation time and writes the same audit text.
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(5));
  r = save_supplier({{"id", id}, {"name", " Hilton Pharma Ltd "}, {"termsDays", 45}});
  set_clock_for_tests(catalogue_now());
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(r.value, id);
  s = listed(id);
  EXPECT_EQ(s["name"], "Hilton Pharma Ltd");
  EXPECT_EQ(s["phone"], nullptr);
  EXPECT_EQ(s["contactPerson"], nullptr);
  EXPECT_EQ(s["notes"], nullptr);
  EXPECT_EQ(s["termsDays"], 45);
  EXPECT_EQ(text("SELECT created_at < updated_at FROM suppliers WHERE id = ?1", id), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers"), 1);
  EXPECT_EQ(text("SELECT group_concat(summary, ';') FROM audit_log WHERE action = 'supplier_save'"),
            "Saved supplier Hilton Pharma;Saved supplier Hilton Pharma Ltd");
}

TEST_F(Suppliers, TermsDaysAndOpeningBalances) {
  struct Case {
    const char* rule;
    Json terms;  // null: not sent
    Json opening;
    int64_t stored_terms;
    int64_t payable;
    int64_t ledger_rows;
  };
  const std::vector<Case> cases = {
      {"absent terms, no opening", nullptr, nullptr, 0, 0, 0},
      {"negative terms count as cash on delivery", -5, 0, 0, 0, 0},
      {"an opening balance the shop owes", 30, 250000, 30, 250000, 1},
      {"an opening balance the supplier owes", 7, -1000, 7, -1000, 1},
  };
  for (const auto& c : cases) {
    Json in = {{"name", c.rule}, {"openingBalance", c.opening}};
    if (!c.terms.is_null()) in["termsDays"] = c.terms;
    Reply r = save_supplier(in);
    ASSERT_EQ(code_of(r), "ok") << c.rule << ": " << message_of(r);
    std::string id = r.value;
    Json s = listed(id);
    EXPECT_EQ(s["termsDays"], c.stored_terms) << c.rule;
    EXPECT_EQ(s["payable"], c.payable) << c.rule;
    Json ledger = ok("get_supplier", {{"id", id}})["ledger"];
    ASSERT_EQ(ledger.size(), size_t(c.ledger_rows)) << c.rule;
    if (c.ledger_rows == 1) {
      EXPECT_EQ(ledger[0]["kind"], "opening") << c.rule;
      EXPECT_EQ(ledger[0]["amount"], c.opening) << c.rule;
      EXPECT_EQ(ledger[0]["note"], "Opening balance") << c.rule;
      EXPECT_EQ(ledger[0]["balance"], c.opening) << c.rule;
      EXPECT_EQ(ledger[0]["userName"], "Sana") << c.rule;
      EXPECT_EQ(text("SELECT (l.created_at = s.created_at) || '|' || COALESCE(ref_type, '-') || '|' || "
                     "COALESCE(ref_id, '-') || '|' || COALESCE(due_date, '-') FROM supplier_ledger l "
                     "JOIN suppliers s ON s.id = l.supplier_id WHERE l.supplier_id = ?1",
                     id),
                "1|-|-|-")
          << c.rule;
    }
    // Editing with an opening balance leaves the account alone.
    ASSERT_EQ(code_of(save_supplier({{"id", id}, {"name", c.rule}, {"openingBalance", 99900}})), "ok");
    EXPECT_EQ(listed(id)["payable"], c.payable) << c.rule;
    EXPECT_EQ(ok("get_supplier", {{"id", id}})["ledger"].size(), size_t(c.ledger_rows)) << c.rule;
  }
}

TEST_F(Suppliers, RefusalsWriteNothing) {
  std::string existing = supplier("Existing");
  std::string approver = user_with({{"suppliers", "approval"}});
  std::string denied = user_with({{"suppliers", "deny"}});
  struct Case {
    const char* rule;
    std::string who;
    Json input;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank name", "owner", {{"name", "   "}}, "invalid", "Add the supplier's name."},
      {"blank name on edit", "owner", {{"id", existing}, {"name", ""}}, "invalid", "Add the supplier's name."},
      {"unknown id", "owner", {{"id", "no-such-supplier"}, {"name", "Ghost"}}, "invalid",
       "This supplier no longer exists."},
      {"opening beyond the money bound", "owner", {{"name", "Huge"}, {"openingBalance", int64_t{1'000'000'000'001}}},
       "invalid", "The opening balance can't be more than Rs 10000000000."},
      {"opening beyond the bound below zero", "owner",
       {{"name", "Huge"}, {"openingBalance", int64_t{-1'000'000'000'001}}}, "invalid",
       "The opening balance can't be more than Rs 10000000000."},
      {"role at approval", approver, {{"name", "New"}}, "approval_required",
       "A manager's PIN is needed to add or edit suppliers."},
      {"role denied", denied, {{"name", "New"}}, "forbidden",
       "Your role can't add or edit suppliers. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = footprint();
    Reply r = save_supplier(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(footprint(), before) << c.rule;
  }
  sign_in_owner();
  EXPECT_EQ(listed(existing)["name"], "Existing");
  EXPECT_EQ(ok("list_suppliers").size(), 1u);
}

TEST_F(Suppliers, UndecodableInputIsRefusedBeforeAnything) {
  const std::vector<std::pair<const char*, Json>> cases = {
      {"no name", {{"phone", "1"}}},
      {"null terms", {{"name", "A"}, {"termsDays", nullptr}}},
      {"fractional terms", {{"name", "A"}, {"termsDays", 1.5}}},
      {"text terms", {{"name", "A"}, {"termsDays", "30"}}},
      {"fractional opening", {{"name", "A"}, {"openingBalance", 10.5}}},
  };
  for (const auto& [rule, input] : cases) {
    std::string before = footprint();
    EXPECT_EQ(code_of(save_supplier(input)), "refused") << rule;
    EXPECT_EQ(footprint(), before) << rule;
  }
  // A null opening balance is no opening balance.
  EXPECT_EQ(code_of(save_supplier({{"name", "A"}, {"openingBalance", nullptr}})), "ok");
}

TEST_F(Suppliers, EverySupplierCommandNeedsASession) {
  std::string id = supplier("Hilton");
  sign_out();
  std::string before = footprint();
  for (auto [cmd, args] : std::vector<std::pair<const char*, Json>>{
           {"list_suppliers", Json::object()},
           {"get_supplier", {{"id", id}}},
           {"save_supplier", {{"input", {{"name", "X"}}}}},
           {"pay_supplier", {{"supplierId", id}, {"amount", 100}, {"method", "cash"}}}}) {
    Reply r = call(cmd, args);
    EXPECT_EQ(code_of(r), "no_session") << cmd;
    EXPECT_EQ(message_of(r), "Please sign in again.") << cmd;
  }
  EXPECT_EQ(footprint(), before);
}

TEST_F(Suppliers, ListSortsByNameCaseAsideAndShowsOnlyActive) {
  for (const char* n : {"beta", "Bravo", "alpine", "Alpha"}) supplier(n);
  std::string gone = supplier("Aardvark");
  {
    auto db = state.lock_db();
    db->run("UPDATE suppliers SET active = 0 WHERE id = ?1", gone);
  }
  Json list = ok("list_suppliers");
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpine", "beta", "Bravo"}));
  // The inactive one is still read by id.
  EXPECT_EQ(ok("get_supplier", {{"id", gone}})["supplier"]["name"], "Aardvark");
  Reply r = call("get_supplier", {{"id", "nobody"}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: Query returned no rows");
}

TEST_F(Suppliers, NextDueLastPurchaseAndBoughtThisYear) {
  struct Row {
    const char* status;
    std::optional<std::string> invoice_date;
    std::optional<std::string> received_at;
    int64_t total;
  };
  struct Bill {
    const char* kind;
    int64_t amount;
    std::optional<std::string> due;
  };
  struct Case {
    const char* rule;
    std::vector<Bill> ledger;
    std::vector<Row> purchases;
    int64_t payable;
    Json next_due, last_purchase;
    int64_t bought_ytd;
  };
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, 0, nullptr, nullptr, 0},
      {"owed: the earliest bill, also one paid long ago",
       {{"bill", 5000, "2025-01-05"}, {"payment", -5000, std::nullopt}, {"bill", 3000, "2025-04-01"},
        {"opening", 100, std::nullopt}},
       {},
       3100,
       "2025-01-05",
       nullptr,
       0},
      {"settled exactly: no due date", {{"bill", 5000, "2025-01-05"}, {"payment", -5000, std::nullopt}}, {}, 0, nullptr,
       nullptr, 0},
      {"overpaid: no due date", {{"bill", 5000, "2025-01-05"}, {"payment", -6000, std::nullopt}}, {}, -1000, nullptr,
       nullptr, 0},
      {"invoice date first, else the received date",
       {},
       {{"received", "2025-02-01", "2025-02-03T10:00:00.000Z", 1000},
        {"received", std::nullopt, "2025-03-05T10:00:00.000Z", 2000}},
       0,
       nullptr,
       "2025-03-05",
       3000},
      {"the invoice date wins over a later received date",
       {},
       {{"received", "2025-02-01", "2025-03-09T10:00:00.000Z", 1000}},
       0,
       nullptr,
       "2025-02-01",
       1000},
      {"open and cancelled purchases count for neither",
       {},
       {{"draft", "2025-03-01", "2025-03-01T10:00:00.000Z", 100},
        {"ordered", "2025-03-02", "2025-03-02T10:00:00.000Z", 200},
        {"cancelled", "2025-03-03", "2025-03-03T10:00:00.000Z", 300}},
       0,
       nullptr,
       nullptr,
       0},
      {"the year is the received time's in UTC",
       {},
       {{"received", "2025-01-01", "2024-12-31T23:59:59.999Z", 700},
        {"received", "2024-12-31", "2025-01-01T00:00:00.000Z", 900}},
       0,
       nullptr,
       "2025-01-01",
       900},
  };
  for (const auto& c : cases) {
    std::string id = supplier(c.rule);
    for (const auto& b : c.ledger) ledger_row(id, b.kind, b.amount, b.due);
    for (const auto& p : c.purchases) purchase_row(id, p.status, p.invoice_date, p.received_at, p.total);
    Json s = listed(id);
    EXPECT_EQ(s["payable"], c.payable) << c.rule;
    EXPECT_EQ(s["nextDue"], c.next_due) << c.rule;
    EXPECT_EQ(s["lastPurchase"], c.last_purchase) << c.rule;
    EXPECT_EQ(s["boughtYtd"], c.bought_ytd) << c.rule;
  }
}

}  // namespace
}  // namespace tillane::testing
