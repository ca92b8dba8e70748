// Cash shifts: opening, the current shift with its cash summary, the last
// closing count and closing, with the session's shift id following them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "base/limits.h"
#include "db/clock.h"
#include "support/fixture.h"
#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

using std::chrono::minutes;

// 2026-03-10T05:00:00Z, 10:00 in Karachi.
SysTime shift_start() { return utc(2026, 3, 10, 5, 0, 0); }

// A shop with a tablet sold at one paisa (so a bill of n paisa is n tablets),
// the cashier signed in and the clock pinned at the shift start. Bills are
// rung up through complete_sale_cmd and returned through create_return_cmd.
class Till : public SaleShop {
 public:
  Till() {
    tabs = add({{"name", "Paisa Tab"},
                {"trackExpiry", false},
                {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 1}}})}});
    stock(tabs, "PT-1", 100'000'000, 0.5);
    set_clock_for_tests(shift_start());
    sign_in("cashier");
  }

  void at(SysTime t) { set_clock_for_tests(t); }

  std::string open(int64_t opening_cash) {
    Json s = ok("open_shift", {{"openingCash", opening_cash}});
    return s.is_object() && s["shiftId"].is_string() ? s["shiftId"].get<std::string>() : "";
  }

  std::optional<std::string> text(const std::string& sql) {
    auto db = state.lock_db();
    return db->opt_text(sql);
  }
  void exec(const std::string& sql) {
    auto db = state.lock_db();
    db->exec(sql);
  }
  std::optional<std::string> held_shift() { return state.session_copy()->shift_id; }

  struct Paid {
    const char* method;
    int64_t amount;
    std::optional<int64_t> tendered = std::nullopt;
  };
  // A bill paid as given, as whoever is signed in; the bill id.
  std::string ring_up(const std::vector<Paid>& paid, const std::optional<std::string>& customer = std::nullopt) {
    int64_t total = 0;
    Json payments = Json::array();
    for (const auto& p : paid) {
      total += p.amount;
      Json j = {{"method", p.method}, {"amount", p.amount}};
      if (p.tendered) j["tendered"] = *p.tendered;
      payments.push_back(j);
    }
    Json in = {{"lines", Json::array({line(tabs, total)})}, {"payments", payments}, {"expectedTotal", total}};
    if (customer) in["customerId"] = *customer;
    Reply r = sell(in);
    if (!r.ok) {
      ADD_FAILURE() << "sale refused: " << r.value.dump();
      return "";
    }
    return r.value["id"];
  }
  // Returns n tablets of the bill, as whoever is signed in.
  void refund(const std::string& sale_id, int64_t n, const std::string& method = "cash") {
    Json bill = ok("get_sale", {{"id", sale_id}});
    if (!bill.is_object() || bill["lines"].size() != 1) return;
    Json in = {{"saleId", sale_id},
               {"lines", Json::array({{{"saleLineId", bill["lines"][0]["id"]}, {"qtyBase", n}}})},
               {"reason", "Changed mind"},
               {"refundMethod", method}};
    Reply r = call("create_return_cmd", {{"input", in}});
    if (!r.ok) ADD_FAILURE() << "return refused: " << r.value.dump();
  }
  // A customer's payment on their account through receive_customer_payment.
  void customer_pays(int64_t amount, const std::string& method = "cash") {
    ok("receive_customer_payment",
       {{"customerId", walkin_credit}, {"amount", amount}, {"method", method}, {"note", nullptr}});
  }
  // A cash movement row as supplier payments write it.
  void cash_movement(const std::optional<std::string>& shift_id, const std::string& kind, int64_t amount) {
    auto db = state.lock_db();
    db->run("INSERT INTO cash_movements(id, shift_id, kind, amount, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
            new_id(), shift_id, kind, amount, now_rfc3339());
  }

  std::string tabs;
};

// The summary's figures that the cases below check, in key order.
struct Figures {
  int64_t opening, cash_sales, cash_refunds, cash_other, expected, other_payments, bills;
};
void expect_figures(const Json& s, const Figures& f, const std::string& why) {
  ASSERT_TRUE(s.is_object()) << why;
  EXPECT_EQ(s["openingCash"], f.opening) << why;
  EXPECT_EQ(s["cashSales"], f.cash_sales) << why;
  EXPECT_EQ(s["cashRefunds"], f.cash_refunds) << why;
  EXPECT_EQ(s["cashOther"], f.cash_other) << why;
  EXPECT_EQ(s["expectedCash"], f.expected) << why;
  EXPECT_EQ(s["otherPayments"], f.other_payments) << why;
  EXPECT_EQ(s["bills"], f.bills) << why;
}

TEST(OpenShift, StoresTheOpeningCashAndAuditsItInWholeRupees) {
  struct Case {
    int64_t opening;
    int64_t stored;
    const char* summary;
  } cases[] = {
      {500000, 500000, "Opened shift · opening cash Rs 5000"},
      {150050, 150050, "Opened shift · opening cash Rs 1500"},
      {150075, 150075, "Opened shift · opening cash Rs 1500"},
      {99, 99, "Opened shift · opening cash Rs 0"},
      {0, 0, "Opened shift · opening cash Rs 0"},
      {-500, 0, "Opened shift · opening cash Rs 0"},
      {-5000, 0, "Opened shift · opening cash Rs 0"},
      {kMaxMoney, kMaxMoney, "Opened shift · opening cash Rs 10000000000"},
  };
  for (const auto& c : cases) {
    Till till;
    EXPECT_TRUE(till.ok("current_shift").is_null()) << c.opening;
    Json session = till.ok("open_shift", {{"openingCash", c.opening}});
    ASSERT_TRUE(session.is_object()) << c.opening;
    EXPECT_EQ(session["userId"], till.id("cashier"));
    EXPECT_EQ(session["name"], "Bilal");
    EXPECT_EQ(session["roleName"], "Cashier");
    ASSERT_TRUE(session["shiftId"].is_string()) << c.opening;
    std::string id = session["shiftId"];
    EXPECT_EQ(till.held_shift(), id) << c.opening;

    {
    auto db = till.state.lock_db();
    auto st = db->prepare("SELECT user_id, device_id, opened_at, opening_cash, closed_at IS NULL, expected_cash IS NULL, "
                          "counted_cash IS NULL, notes IS NULL FROM shifts WHERE id = ?1");
    st.bind(1, id);
    ASSERT_TRUE(st.step()) << c.opening;
    EXPECT_EQ(st.text(0), till.id("cashier"));
    EXPECT_EQ(st.text(1), till.state.device_id);
    EXPECT_EQ(st.text(2), "2026-03-10T05:00:00.000Z");
    EXPECT_EQ(st.i64(3), c.stored) << c.opening;
    for (int col = 4; col < 8; ++col) EXPECT_EQ(st.i64(col), 1) << c.opening << " column " << col;
    st = db::Stmt();
    auto audit = db->prepare(
        "SELECT user_id, action, entity, entity_id, summary, details FROM audit_log WHERE action LIKE 'shift%'");
    ASSERT_TRUE(audit.step()) << c.opening;
    EXPECT_EQ(audit.text(0), till.id("cashier"));
    EXPECT_EQ(audit.text(1), "shift_open");
    EXPECT_EQ(audit.text(2), "shift");
    EXPECT_EQ(audit.text(3), id);
    EXPECT_EQ(audit.text(4), c.summary);
    EXPECT_TRUE(audit.is_null(5));
    EXPECT_FALSE(audit.step()) << "one audit entry";
    }

    Json cur = till.ok("current_shift");
    EXPECT_EQ(cur["id"], id);
    EXPECT_EQ(cur["userName"], "Bilal");
    EXPECT_EQ(cur["openedAt"], "2026-03-10T05:00:00.000Z");
    expect_figures(cur, {c.stored, 0, 0, 0, c.stored, 0, 0}, std::to_string(c.opening));
    EXPECT_TRUE(cur["lastClosingCount"].is_null());
  }
}

TEST(OpenShift, TakesOverTheOpenShiftOfThisUserOnThisComputer) {
  Till till;
  std::string first = till.open(100000);
  ASSERT_FALSE(first.empty());

  // Again, with another amount: the same shift, nothing written.
  till.at(shift_start() + minutes(5));
  EXPECT_EQ(till.open(777700), first);
  // After signing out and in again (the session forgets the shift), too.
  till.sign_out();
  till.sign_in("cashier");
  EXPECT_TRUE(till.ok("current_shift").is_null());
  EXPECT_EQ(till.open(-1), first);
  EXPECT_EQ(till.held_shift(), first);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts"), 1);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_log WHERE action = 'shift_open'"), 1);
  EXPECT_EQ(till.ok("current_shift")["openingCash"], 100000);

  // Where two are open, the newest counts.
  till.exec("INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash) SELECT 'newer', user_id, device_id, "
            "'2026-03-10T06:00:00.000Z', 5 FROM shifts");
  EXPECT_EQ(till.open(0), "newer");
  EXPECT_EQ(till.ok("current_shift")["openingCash"], 5);
}

TEST(OpenShift, EachUserAndComputerHasItsOwnShift) {
  Till till;
  // The cashier's shift open on another computer does not count here.
  till.exec("INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash) SELECT 'elsewhere', id, 'device-2', "
            "'2026-03-09T05:00:00.000Z', 100 FROM users WHERE name = 'Bilal'");
  std::string mine = till.open(2000);
  EXPECT_NE(mine, "elsewhere");
  EXPECT_FALSE(mine.empty());

  till.sign_in("owner");
  std::string owners = till.open(3000);
  EXPECT_NE(owners, mine);
  EXPECT_EQ(till.ok("current_shift")["userName"], "Sana");
  EXPECT_EQ(till.ok("current_shift")["openingCash"], 3000);

  till.sign_in("cashier");
  EXPECT_EQ(till.open(0), mine);
  EXPECT_EQ(till.ok("current_shift")["openingCash"], 2000);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 3);
}

TEST(OpenShift, SignInPicksTheOpenShiftUpAgain) {
  Till till;
  std::string id = till.open(2500);
  till.ok("logout");
  Json session = till.ok("login", {{"userId", till.id("cashier")}, {"pin", ShopFixture::kCashierPin}});
  EXPECT_EQ(session["shiftId"], id);
  EXPECT_EQ(till.ok("current_shift")["id"], id);
  EXPECT_EQ(till.ok("current_session")["shiftId"], id);

  till.ok("close_shift", {{"countedCash", 2500}});
  EXPECT_TRUE(till.ok("current_session")["shiftId"].is_null());
  till.ok("logout");
  session = till.ok("login", {{"userId", till.id("cashier")}, {"pin", ShopFixture::kCashierPin}});
  EXPECT_TRUE(session["shiftId"].is_null());
  EXPECT_TRUE(till.ok("current_shift").is_null());
}

TEST(Shifts, RefusalsChangeNothing) {
  struct Case {
    const char* rule;
    bool signed_in;
    bool shift_open;
    const char* command;
    Json args;
    const char* code;
    const char* message;
  } cases[] = {
      {"opening needs a session", false, false, "open_shift", {{"openingCash", 100}}, "no_session",
       "Please sign in again."},
      {"the current shift needs a session", false, false, "current_shift", Json::object(), "no_session",
       "Please sign in again."},
      {"closing needs a session", false, false, "close_shift", {{"countedCash", 100}}, "no_session",
       "Please sign in again."},
      {"closing without a shift", true, false, "close_shift", {{"countedCash", 100}, {"notes", "x"}}, "invalid",
       "No shift is open."},
      {"a fractional opening cash", true, false, "open_shift", {{"openingCash", 10.5}}, "refused", nullptr},
      {"an opening cash as text", true, false, "open_shift", {{"openingCash", "100"}}, "refused", nullptr},
      {"no opening cash", true, false, "open_shift", Json::object(), "refused", nullptr},
      {"an opening cash above the money bound", true, false, "open_shift", {{"openingCash", kMaxMoney + 1}},
       "invalid", "The opening cash can't be more than Rs 10000000000."},
      {"an opening cash above the bound with a shift open", true, true, "open_shift",
       {{"openingCash", kMaxMoney + 1}}, "invalid", "The opening cash can't be more than Rs 10000000000."},
      {"a fractional count", true, true, "close_shift", {{"countedCash", 0.5}}, "refused", nullptr},
      {"notes that are not text", true, true, "close_shift", {{"countedCash", 5}, {"notes", 5}}, "refused", nullptr},
      {"a count above the money bound", true, true, "close_shift", {{"countedCash", kMaxMoney + 1}}, "invalid",
       "The counted cash can't be more than Rs 100000000. Check the amount."},
      {"a count of Rs 5,000,000,000", true, true, "close_shift", {{"countedCash", 500'000'000'000}}, "invalid",
       "The counted cash can't be more than Rs 100000000. Check the amount."},
      {"a count just above a drawer's most", true, true, "close_shift", {{"countedCash", 10'000'000'001}},
       "invalid", "The counted cash can't be more than Rs 100000000. Check the amount."},
      {"a count below the money bound", true, true, "close_shift", {{"countedCash", -kMaxMoney - 1}}, "invalid",
       "The counted cash can't be negative."},
      {"a count of -Rs 5,000,000,000", true, true, "close_shift", {{"countedCash", -500'000'000'000}}, "invalid",
       "The counted cash can't be negative."},
      {"a count of -1 paisa", true, true, "close_shift", {{"countedCash", -1}}, "invalid",
       "The counted cash can't be negative."},
  };
  for (const auto& c : cases) {
    Till till;
    std::optional<std::string> shift;
    if (c.shift_open) shift = till.open(1000);
    int64_t audits = till.count("SELECT COUNT(*) FROM audit_log");
    if (!c.signed_in) till.sign_out();
    Reply r = till.call(c.command, c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts"), c.shift_open ? 1 : 0) << c.rule;
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts WHERE closed_at IS NOT NULL"), 0) << c.rule;
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_log"), audits) << c.rule;
    if (c.signed_in) {
      EXPECT_EQ(till.held_shift(), shift) << c.rule;
      if (shift) {
        EXPECT_EQ(till.ok("current_shift")["id"], *shift) << c.rule;
      }
    }
  }
}

TEST(OpenShift, AFailedAuditEntryLeavesNoShiftAndTheSessionAsItWas) {
  Till till;
  till.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is down'); END;");
  Reply r = till.call("open_shift", {{"openingCash", 5000}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: audit is down");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts"), 0);
  EXPECT_EQ(till.held_shift(), std::nullopt);
  EXPECT_TRUE(till.ok("current_shift").is_null());

  till.exec("DROP TRIGGER no_audit;");
  std::string id = till.open(5000);
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(till.ok("current_shift")["openingCash"], 5000);
}

TEST(CloseShift, StoresTheCountAndAuditsExpectedCountedAndDifference) {
  struct Case {
    const char* rule;
    int64_t opening;
    int64_t cash_sale;
    int64_t counted;
    Json notes;
    std::optional<std::string> stored_notes;
    const char* summary;
  } cases[] = {
      {"a shortfall of a rupee", 10050, 0, 9950, nullptr, std::nullopt,
       "Closed shift · expected Rs 100 · counted Rs 99 · difference Rs -1"},
      {"blank notes are stored as null", 500000, 45000, 545000, "   ", std::nullopt,
       "Closed shift · expected Rs 5450 · counted Rs 5450 · difference Rs 0"},
      {"notes are trimmed", 45, 12300, 20000, "  extra note  ", "extra note",
       "Closed shift · expected Rs 123 · counted Rs 200 · difference Rs 76"},
      {"a difference under a rupee shows as 0", 100, 0, 50, nullptr, std::nullopt,
       "Closed shift · expected Rs 1 · counted Rs 0 · difference Rs 0"},
      {"an empty drawer counts 0", 0, 30000, 0, "drawer jammed", "drawer jammed",
       "Closed shift · expected Rs 300 · counted Rs 0 · difference Rs -300"},
      {"large amounts are not grouped", 123456789, 0, 123456789, nullptr, std::nullopt,
       "Closed shift · expected Rs 1234567 · counted Rs 1234567 · difference Rs 0"},
  };
  for (const auto& c : cases) {
    Till till;
    std::string id = till.open(c.opening);
    if (c.cash_sale) till.ring_up({{"cash", c.cash_sale}});
    till.at(shift_start() + minutes(480));
    Json args = {{"countedCash", c.counted}};
    if (!c.notes.is_null()) args["notes"] = c.notes;
    Json s = till.ok("close_shift", args);
    int64_t expected = c.opening + c.cash_sale;
    expect_figures(s, {c.opening, c.cash_sale, 0, 0, expected, 0, c.cash_sale ? 1 : 0}, c.rule);
    EXPECT_EQ(s["id"], id) << c.rule;
    EXPECT_TRUE(s["lastClosingCount"].is_null()) << c.rule << ": taken before closing";

    EXPECT_EQ(till.held_shift(), std::nullopt) << c.rule;
    EXPECT_TRUE(till.ok("current_shift").is_null()) << c.rule;
    EXPECT_EQ(till.ok("last_closing_cash"), c.counted) << c.rule;
    {
      auto db = till.state.lock_db();
      auto st = db->prepare("SELECT closed_at, expected_cash, counted_cash, notes FROM shifts WHERE id = ?1");
      st.bind(1, id);
      ASSERT_TRUE(st.step());
      EXPECT_EQ(st.text(0), "2026-03-10T13:00:00.000Z") << c.rule;
      EXPECT_EQ(st.i64(1), expected) << c.rule;
      EXPECT_EQ(st.i64(2), c.counted) << c.rule;
      EXPECT_EQ(st.opt_text(3), c.stored_notes) << c.rule;
    }
    EXPECT_EQ(till.text("SELECT summary FROM audit_log WHERE action = 'shift_close' AND entity = 'shift' AND "
                        "entity_id = '" + id + "'"),
              c.summary)
        << c.rule;

    // Closing again: nothing is open any more.
    Reply again = till.call("close_shift", {{"countedCash", 1}});
    EXPECT_EQ(message_of(again), "No shift is open.") << c.rule;
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_log WHERE action = 'shift_close'"), 1) << c.rule;

    // The next shift starts fresh and sees this count as the last one.
    std::string next = till.open(c.counted);
    EXPECT_NE(next, id) << c.rule;
    Json cur = till.ok("current_shift");
    EXPECT_EQ(cur["lastClosingCount"], c.counted) << c.rule;
    EXPECT_EQ(cur["bills"], 0) << c.rule;
  }
}

TEST(CloseShift, AShiftClosedElsewhereIsRefusedAndLetGo) {
  Till till;
  std::string id = till.open(1000);
  // Closed by another path (say another computer's copy) after this session took it.
  till.exec("UPDATE shifts SET closed_at = '2026-03-10T06:00:00.000Z', expected_cash = 1000, counted_cash = 900");
  till.at(shift_start() + minutes(120));
  Reply r = till.call("close_shift", {{"countedCash", 5000}, {"notes", "late"}});
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "This shift was already closed.");
  EXPECT_EQ(till.held_shift(), std::nullopt);
  EXPECT_TRUE(till.ok("current_shift").is_null());
  EXPECT_EQ(till.text("SELECT closed_at || ' ' || counted_cash || ' ' || COALESCE(notes, '-') FROM shifts"),
            "2026-03-10T06:00:00.000Z 900 -");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_log WHERE action = 'shift_close'"), 0);
  EXPECT_EQ(message_of(till.call("close_shift", {{"countedCash", 5000}})), "No shift is open.");
  // The next opening starts a new shift.
  EXPECT_NE(till.open(0), id);
}

TEST(CloseShift, AFailedAuditEntryLeavesTheShiftOpenAndHeld) {
  Till till;
  std::string id = till.open(1000);
  till.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is down'); END;");
  Reply r = till.call("close_shift", {{"countedCash", 1000}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL AND counted_cash IS NULL"), 1);
  EXPECT_EQ(till.held_shift(), id);
  EXPECT_EQ(till.ok("current_shift")["id"], id);

  till.exec("DROP TRIGGER no_audit;");
  EXPECT_EQ(till.ok("close_shift", {{"countedCash", 1000}})["id"], id);
  EXPECT_EQ(till.ok("last_closing_cash"), 1000);
}

TEST(CurrentShift, AShiftIdWithoutARowIsADatabaseError) {
  Till till;
  Session s = *till.state.session_copy();
  s.shift_id = "no-such-shift";
  till.state.replace_session(s);
  Reply r = till.call("current_shift");
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: Query returned no rows");
  EXPECT_EQ(message_of(till.call("close_shift", {{"countedCash", 0}})), "Database error: Query returned no rows");
}

TEST(LastClosingCash, IsThisComputersLatestClosedCount) {
  struct Row {
    const char* device;
    const char* closed_at;  // null while open
    std::optional<int64_t> counted;
  };
  struct Case {
    const char* rule;
    std::vector<Row> rows;
    Json here;    // last_closing_cash
    Json anyone;  // lastClosingCount of the current shift
  } cases[] = {
      {"no shift at all", {}, nullptr, nullptr},
      {"only an open shift", {{"device-test", nullptr, std::nullopt}}, nullptr, nullptr},
      {"only another computer's closed shift", {{"device-2", "2026-03-09T20:00:00.000Z", 4200}}, nullptr, 4200},
      {"the latest of this computer",
       {{"device-test", "2026-03-08T20:00:00.000Z", 100},
        {"device-test", "2026-03-09T20:00:00.000Z", 200},
        {"device-test", "2026-03-07T20:00:00.000Z", 300}},
       200,
       200},
      {"a newer count elsewhere", {{"device-test", "2026-03-08T20:00:00.000Z", 100}, {"device-2", "2026-03-09T20:00:00.000Z", 900}},
       100, 900},
      {"a latest count that is null hides older ones",
       {{"device-test", "2026-03-08T20:00:00.000Z", 100}, {"device-test", "2026-03-09T20:00:00.000Z", std::nullopt}},
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    Till till;
    for (const auto& row : c.rows) {
      auto db = till.state.lock_db();
      db->run("INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash, closed_at, counted_cash) "
              "VALUES (?1, ?2, ?3, '2026-03-01T05:00:00.000Z', 0, ?4, ?5)",
              new_id(), till.id("owner"), row.device, row.closed_at ? std::optional<std::string>(row.closed_at)
                                                                    : std::nullopt,
              row.counted);
    }
    till.sign_out();
    EXPECT_EQ(till.ok("last_closing_cash"), c.here) << c.rule << ": needs no session";
    till.sign_in("cashier");
    till.open(0);
    EXPECT_EQ(till.ok("current_shift")["lastClosingCount"], c.anyone) << c.rule;
  }
}

TEST(ShiftCashSummary, CountsTheDrawersCash) {
  // Each case adds to a fresh shift opened with Rs 5,000 at 10:00 by the
  // manager Usman, whose role may refund.
  struct Case {
    const char* rule;
    std::function<void(Till&, const std::string& shift)> act;
    Figures f;
  } cases[] = {
      {"nothing but the opening cash", [](Till&, const std::string&) {}, {500000, 0, 0, 0, 500000, 0, 0}},
      {"a cash bill counts what was paid, not what was handed over",
       [](Till& t, const std::string&) { t.ring_up({{"cash", 45000, 50000}}); },
       {500000, 45000, 0, 0, 545000, 0, 1}},
      {"a split bill is one bill",
       [](Till& t, const std::string&) { t.ring_up({{"card", 30000}, {"cash", 20000}}); },
       {500000, 20000, 0, 0, 520000, 30000, 1}},
      {"wallet and account are other payments",
       [](Till& t, const std::string&) {
         t.ring_up({{"wallet", 1000}});
         t.ring_up({{"account", 2500}}, t.walkin_credit);
       },
       {500000, 0, 0, 0, 500000, 3500, 2}},
      {"bills of another shift and of no shift are left out",
       [](Till& t, const std::string&) {
         t.sign_in("pharmacist");
         t.ring_up({{"cash", 2000}});
         t.open(0);
         t.ring_up({{"cash", 1000}});
         t.sign_in("manager");
         t.open(0);
         t.ring_up({{"cash", 8000}});
       },
       {500000, 8000, 0, 0, 508000, 0, 1}},
      {"a bill that is not completed is left out",
       [](Till& t, const std::string&) {
         std::string voided = t.ring_up({{"cash", 4000}});
         t.ring_up({{"cash", 8000}});
         // No command voids a bill; a row from another computer may carry the status.
         t.exec("UPDATE sales SET status = 'voided' WHERE id = '" + voided + "'");
       },
       {500000, 8000, 0, 0, 508000, 0, 1}},
      {"a bill whose payments have not arrived yet is still a bill",
       [](Till& t, const std::string&) {
         std::string bill = t.ring_up({{"cash", 4000}});
         t.exec("DELETE FROM sale_payments WHERE sale_id = '" + bill + "'");
       },
       {500000, 0, 0, 0, 500000, 0, 1}},
      {"a cash refund by the shift's user during the shift",
       [](Till& t, const std::string&) { t.refund(t.ring_up({{"cash", 20000}}), 10000); },
       {500000, 20000, 10000, 0, 510000, 0, 1}},
      {"refunds by another user, or to the card, do not count",
       [](Till& t, const std::string&) {
         std::string cash_bill = t.ring_up({{"cash", 20000}});
         std::string card_bill = t.ring_up({{"card", 9000}});
         t.refund(card_bill, 2000, "original");
         t.sign_in("pharmacist");
         t.refund(cash_bill, 1000);
         t.sign_in("manager");
         t.open(0);
       },
       {500000, 20000, 0, 0, 520000, 9000, 2}},
      {"a refund stored with another spelling of cash does not count",
       [](Till& t, const std::string&) {
         t.refund(t.ring_up({{"cash", 20000}}), 3000);
         t.exec("UPDATE sale_returns SET refund_method = 'Cash'");
       },
       {500000, 20000, 0, 0, 520000, 0, 1}},
      {"a refund given before the shift opened does not count",
       [](Till& t, const std::string&) {
         t.sign_out();
         t.sign_in("manager");  // the session no longer holds the shift
         t.at(shift_start() - minutes(30));
         std::string bill = t.ring_up({{"cash", 20000}});
         t.refund(bill, 5000);
         t.at(shift_start());
         t.open(0);
       },
       {500000, 0, 0, 0, 500000, 0, 0}},
      {"a cash refund counts whichever bill it was given on",
       [](Till& t, const std::string&) {
         t.sign_in("pharmacist");
         std::string bill = t.ring_up({{"cash", 20000}});
         t.sign_in("manager");
         t.open(0);
         t.refund(bill, 7000);
       },
       {500000, 0, 7000, 0, 493000, 0, 0}},
      {"customer payments in, supplier payments and expenses out",
       [](Till& t, const std::string& sh) {
         t.customer_pays(100000);
         t.customer_pays(7000, "bank");
         t.cash_movement(sh, "supplier_payment", -30000);
         t.ok("save_expense", {{"input", {{"date", "2026-03-10"}, {"category", "Supplies"}, {"amount", 25000},
                                          {"paidFrom", "cash"}}}});
         t.cash_movement(std::nullopt, "supplier_payment", -1000);
         t.cash_movement("other-shift", "supplier_payment", -2000);
       },
       {500000, 0, 0, 45000, 545000, 0, 0}},
      {"a customer's cash payment while no shift is open goes to no shift",
       [](Till& t, const std::string&) {
         t.sign_in("pharmacist");
         t.customer_pays(5000);
         t.sign_in("manager");
         t.open(0);
       },
       {500000, 0, 0, 0, 500000, 0, 0}},
      {"a cash expense lowers the drawer, a bank one does not",
       [](Till& t, const std::string&) {
         t.ok("save_expense", {{"input", {{"date", "2026-03-10"}, {"category", "Supplies"}, {"amount", 25000},
                                          {"paidFrom", "cash"}}}});
         t.ok("save_expense", {{"input", {{"date", "2026-03-10"}, {"category", "Rent"}, {"amount", 9000},
                                          {"paidFrom", "bank"}}}});
       },
       {500000, 0, 0, -25000, 475000, 0, 0}},
      {"everything together",
       [](Till& t, const std::string& sh) {
         std::string bill = t.ring_up({{"cash", 45000, 50000}});
         t.ring_up({{"card", 30000}, {"cash", 20000}});
         t.at(shift_start() + minutes(30));
         t.refund(bill, 5000);
         t.customer_pays(12000);
       },
       {500000, 65000, 5000, 12000, 572000, 30000, 2}},
  };
  for (const auto& c : cases) {
    Till till;
    till.sign_in("manager");
    std::string shift = till.open(500000);
    c.act(till, shift);
    EXPECT_EQ(till.held_shift(), shift) << c.rule;
    Json s = till.ok("current_shift");
    expect_figures(s, c.f, c.rule);
    EXPECT_EQ(s["id"], shift) << c.rule;
    EXPECT_EQ(s["userName"], "Usman") << c.rule;
    // Closing stores the same expectation and answers the same summary.
    Json closed = till.ok("close_shift", {{"countedCash", c.f.expected}});
    EXPECT_EQ(closed, s) << c.rule;
    EXPECT_EQ(till.count("SELECT expected_cash FROM shifts WHERE id = '" + shift + "'"), c.f.expected) << c.rule;
  }
}

TEST(ShiftCashSummary, KeysComeInTheirOrder) {
  Till till;
  till.open(100);
  Json s = till.ok("current_shift");
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "userName", "openedAt", "openingCash", "cashSales", "cashRefunds",
                                            "cashOther", "expectedCash", "otherPayments", "bills",
                                            "lastClosingCount"}));
}

TEST(ShiftCashSummary, FollowsTheShiftAsItRuns) {
  Till till;
  till.sign_in("manager");
  std::string shift = till.open(10000);
  EXPECT_EQ(till.ok("current_shift")["expectedCash"], 10000);

  till.at(shift_start() + minutes(10));
  std::string bill = till.ring_up({{"cash", 5000}});
  EXPECT_EQ(till.ok("current_shift")["expectedCash"], 15000);
  EXPECT_EQ(till.ok("current_shift")["bills"], 1);

  till.at(shift_start() + minutes(20));
  till.refund(bill, 2000);
  EXPECT_EQ(till.ok("current_shift")["cashRefunds"], 2000);
  EXPECT_EQ(till.ok("current_shift")["expectedCash"], 13000);

  till.at(shift_start() + minutes(30));
  till.customer_pays(700);
  EXPECT_EQ(till.ok("current_shift")["expectedCash"], 13700);

  till.at(shift_start() + minutes(40));
  EXPECT_EQ(till.ok("close_shift", {{"countedCash", 13000}})["expectedCash"], 13700);

  // A bill and a refund after the close belong to no shift and to the next one.
  till.at(shift_start() + minutes(45));
  std::string unshifted = till.ring_up({{"cash", 900}});
  till.at(shift_start() + minutes(50));
  std::string next = till.open(13000);
  till.refund(bill, 1000);
  Json cur = till.ok("current_shift");
  EXPECT_EQ(cur["id"], next);
  expect_figures(cur, {13000, 0, 1000, 0, 12000, 0, 0}, "next shift");
  EXPECT_EQ(cur["lastClosingCount"], 13000);
  EXPECT_EQ(till.count("SELECT expected_cash FROM shifts WHERE id = '" + shift + "'"), 13700);
  EXPECT_EQ(till.text("SELECT COALESCE(shift_id, 'none') FROM sales WHERE id = '" + unshifted + "'"), "none");
}

}  // namespace
}  // namespace tillane::testing
