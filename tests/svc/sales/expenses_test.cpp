// Expenses: who may record them, the input checks, the cash movement of a
// cash expense and the month list, read back after every write through
// list_expenses and the shift's cash summary.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/limits.h"
#include "db/clock.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/sales/expenses.h"

namespace tillane::testing {
namespace {

using std::chrono::minutes;

SysTime morning() { return utc(2026, 3, 10, 5, 0, 0); }

Json expense(const std::string& date, const std::string& category, int64_t amount, const std::string& paid_from,
             Json description = nullptr, Json id = nullptr) {
  return {{"id", id},         {"date", date},         {"category", category}, {"description", description},
          {"amount", amount}, {"paidFrom", paid_from}};
}

// A shop with the clock pinned; the owner is signed in.
class Books : public ShopFixture {
 public:
  Books() {
    set_clock_for_tests(morning());
    sign_in_owner();
  }
  ~Books() { set_clock_for_tests(std::nullopt); }

  void at(SysTime t) { set_clock_for_tests(t); }
  std::string save(const Json& input) {
    Json id = ok("save_expense", {{"input", input}});
    return id.is_string() ? id.get<std::string>() : "";
  }
  std::string open_shift(int64_t cash = 0) {
    Json s = ok("open_shift", {{"openingCash", cash}});
    return s.is_object() && s["shiftId"].is_string() ? s["shiftId"].get<std::string>() : "";
  }
  Json list(const std::string& month) { return ok("list_expenses", {{"month", month}}); }
  int64_t count(const std::string& sql) {
    auto db = state.lock_db();
    return db->one_i64(sql);
  }
  void exec(const std::string& sql) {
    auto db = state.lock_db();
    db->exec(sql);
  }

  struct Movement {
    std::optional<std::string> id, shift_id;
    int64_t amount = 0;
    std::string kind, ref_type, note, user_id, created_at;
  };
  // The cash movements of an expense.
  std::vector<Movement> movements(const std::string& expense_id) {
    auto db = state.lock_db();
    auto st = db->prepare("SELECT id, shift_id, amount, kind, ref_type, note, user_id, created_at FROM cash_movements "
                          "WHERE ref_id = ?1");
    st.bind(1, expense_id);
    std::vector<Movement> out;
    while (st.step())
      out.push_back({st.text(0), st.opt_text(1), st.i64(2), st.text(3), st.text(4), st.text(5), st.text(6), st.text(7)});
    return out;
  }
  std::vector<std::string> audit(const std::string& action) {
    auto db = state.lock_db();
    auto st = db->prepare("SELECT summary FROM audit_log WHERE action = ?1 AND entity = 'expense' ORDER BY rowid");
    st.bind(1, action);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
  }
};

TEST(SaveExpense, ACashExpenseTakesItsAmountOutOfTheShift) {
  Books books;
  books.sign_in("cashier");
  std::string shift = books.open_shift(500000);
  std::string id = books.save(expense("2026-03-10", " Supplies ", 250000, "cash", "  tea and sugar "));
  ASSERT_FALSE(id.empty());
  {
    auto db = books.state.lock_db();
    auto st = db->prepare("SELECT id, date, category, description, amount, paid_from, shift_id, user_id, created_at, "
                          "updated_at FROM expenses");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), id);
    EXPECT_EQ(st.text(1), "2026-03-10");
    EXPECT_EQ(st.text(2), "Supplies");
    EXPECT_EQ(st.text(3), "tea and sugar");
    EXPECT_EQ(st.i64(4), 250000);
    EXPECT_EQ(st.text(5), "cash");
    EXPECT_EQ(st.text(6), shift);
    EXPECT_EQ(st.text(7), books.id("cashier"));
    EXPECT_EQ(st.text(8), "2026-03-10T05:00:00.000Z");
    EXPECT_EQ(st.text(9), "2026-03-10T05:00:00.000Z");
    EXPECT_FALSE(st.step());
  }
  auto moves = books.movements(id);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].shift_id, shift);
  EXPECT_EQ(moves[0].amount, -250000);
  EXPECT_EQ(moves[0].kind, "expense");
  EXPECT_EQ(moves[0].ref_type, "expense");
  EXPECT_EQ(moves[0].note, "tea and sugar");
  EXPECT_EQ(moves[0].user_id, books.id("cashier"));
  EXPECT_EQ(moves[0].created_at, "2026-03-10T05:00:00.000Z");
  EXPECT_EQ(books.audit("expense"), std::vector<std::string>{"Expense · Supplies · Rs 2500"});

  Json shift_now = books.ok("current_shift");
  EXPECT_EQ(shift_now["cashOther"], -250000);
  EXPECT_EQ(shift_now["expectedCash"], 250000);

  books.sign_in_owner();
  Json listed = books.list("2026-03");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (Json{{"id", id},
                             {"date", "2026-03-10"},
                             {"category", "Supplies"},
                             {"description", "tea and sugar"},
                             {"amount", 250000},
                             {"paidFrom", "cash"},
                             {"userName", "Bilal"}}));
  EXPECT_EQ(listed[0].dump(),
            R"({"id":")" + id +
                R"(","date":"2026-03-10","category":"Supplies","description":"tea and sugar","amount":250000,"paidFrom":"cash","userName":"Bilal"})");
}

TEST(SaveExpense, TheMovementFollowsWhereTheMoneyCameFrom) {
  struct Case {
    const char* rule;
    const char* paid_from;
    Json description;
    bool shift_open;
    bool moves;
    const char* note;  // of the movement
  } cases[] = {
      {"cash with a shift", "cash", "bulbs", true, true, "bulbs"},
      {"cash without a shift books to no shift", "cash", "bulbs", false, true, "bulbs"},
      {"an empty description leaves the category as the note", "cash", "   ", true, true, "Rent"},
      {"no description at all", "cash", nullptr, true, true, "Rent"},
      {"bank writes no movement", "bank", nullptr, true, false, nullptr},
      {"owner writes no movement", "owner", nullptr, true, false, nullptr},
      {"Cash with a capital is stored but moves nothing", "Cash", nullptr, true, false, nullptr},
  };
  for (const auto& c : cases) {
    Books books;
    std::optional<std::string> shift;
    if (c.shift_open) shift = books.open_shift(10000);
    std::string id = books.save(expense("2026-03-10", "Rent", 1500, c.paid_from, c.description));
    ASSERT_FALSE(id.empty()) << c.rule;
    auto moves = books.movements(id);
    ASSERT_EQ(moves.size(), c.moves ? 1u : 0u) << c.rule;
    if (c.moves) {
      EXPECT_EQ(moves[0].shift_id, shift) << c.rule;
      EXPECT_EQ(moves[0].note, c.note) << c.rule;
      EXPECT_EQ(moves[0].amount, -1500) << c.rule;
    }
    Json listed = books.list("2026-03");
    ASSERT_EQ(listed.size(), 1u) << c.rule;
    EXPECT_EQ(listed[0]["paidFrom"], c.paid_from) << c.rule;
    EXPECT_TRUE(listed[0]["description"].is_null() || listed[0]["description"] == "bulbs") << c.rule;
    if (c.shift_open) {
      EXPECT_EQ(books.ok("current_shift")["expectedCash"], c.moves ? 8500 : 10000) << c.rule;
    }
    EXPECT_EQ(books.count("SELECT COUNT(*) FROM cash_movements"), c.moves ? 1 : 0) << c.rule;
  }
}

TEST(SaveExpense, WhoMayRecordListAndDelete) {
  struct Case {
    const char* rule;
    const char* who;
    const char* command;
    const char* paid_from;  // for save_expense
    bool existing;          // save_expense of a recorded expense
    const char* code;
    const char* message;
  } cases[] = {
      {"a cashier records cash from the drawer", "cashier", "save_expense", "cash", false, "ok", nullptr},
      {"a cashier may not record a bank expense", "cashier", "save_expense", "bank", false, "forbidden",
       "Your role can't record expenses. Ask the owner to change your permissions."},
      {"a cashier may not record the owner's expense", "cashier", "save_expense", "owner", false, "forbidden",
       "Your role can't record expenses. Ask the owner to change your permissions."},
      {"Cash with a capital is not cash", "cashier", "save_expense", "Cash", false, "forbidden",
       "Your role can't record expenses. Ask the owner to change your permissions."},
      {"a cashier may not change a cash expense", "cashier", "save_expense", "cash", true, "forbidden",
       "Your role can't record expenses. Ask the owner to change your permissions."},
      {"a cashier may not list", "cashier", "list_expenses", nullptr, false, "forbidden",
       "Your role can't see expenses. Ask the owner to change your permissions."},
      {"a cashier may not delete", "cashier", "delete_expense", nullptr, true, "forbidden",
       "Your role can't delete expenses. Ask the owner to change your permissions."},
      {"an approval level still cannot list", "trainee", "list_expenses", nullptr, false, "approval_required",
       "A manager's PIN is needed to see expenses."},
      {"an approval level still cannot record", "trainee", "save_expense", "bank", false, "approval_required",
       "A manager's PIN is needed to record expenses."},
      {"an approval level still cannot change a cash expense", "trainee", "save_expense", "cash", true,
       "approval_required", "A manager's PIN is needed to record expenses."},
      {"an approval level still cannot delete", "trainee", "delete_expense", nullptr, true, "approval_required",
       "A manager's PIN is needed to delete expenses."},
      {"an accountant records from the bank", "accountant", "save_expense", "bank", false, "ok", nullptr},
      {"a pharmacist records cash from the drawer", "pharmacist", "save_expense", "cash", false, "ok", nullptr},
      {"an accountant changes a cash expense", "accountant", "save_expense", "cash", true, "ok", nullptr},
      {"an accountant lists", "accountant", "list_expenses", nullptr, false, "ok", nullptr},
      {"an accountant deletes", "accountant", "delete_expense", nullptr, true, "ok", nullptr},
      {"a pharmacist may not list", "pharmacist", "list_expenses", nullptr, false,
       "forbidden", "Your role can't see expenses. Ask the owner to change your permissions."},
      {"nobody signed in", nullptr, "list_expenses", nullptr, false, "no_session", "Please sign in again."},
      {"nobody signed in saves nothing", nullptr, "save_expense", "cash", false, "no_session",
       "Please sign in again."},
  };
  for (const auto& c : cases) {
    Books books;
    books.exec(R"(INSERT INTO roles (id, name, is_system, permissions, created_at, updated_at)
                  VALUES ('r-t', 'Trainee', 0, '{"sell":"approval","expenses":"approval"}', 'x', 'x'))");
    books.add_user("trainee", "Trainee", "3333");
    books.add_user("accountant", "Accountant", "4444");
    books.add_user("pharmacist", "Pharmacist", "5555");
    std::string existing = books.save(expense("2026-03-01", "Rent", 100000, "cash", "March"));
    ASSERT_FALSE(existing.empty());
    if (c.who)
      books.sign_in(c.who);
    else
      books.sign_out();
    Json args;
    if (std::string(c.command) == "save_expense")
      args = {{"input", expense("2026-03-02", "Cleaning", 5000, c.paid_from, nullptr,
                                c.existing ? Json(existing) : Json(nullptr))}};
    else if (std::string(c.command) == "delete_expense")
      args = {{"id", existing}};
    else
      args = {{"month", "2026-03"}};
    Reply r = books.call(c.command, args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }

    books.sign_in_owner();
    Json listed = books.list("2026-03");
    bool wrote = std::string(c.code) == "ok" && std::string(c.command) != "list_expenses";
    if (wrote && std::string(c.command) == "save_expense") {
      ASSERT_EQ(listed.size(), c.existing ? 1u : 2u) << c.rule;
      EXPECT_EQ(listed[0]["category"], "Cleaning") << c.rule;
    }
    if (!wrote) {
      ASSERT_EQ(listed.size(), 1u) << c.rule;
      EXPECT_EQ(listed[0]["category"], "Rent") << c.rule;
      EXPECT_EQ(books.count("SELECT COUNT(*) FROM cash_movements"), 1) << c.rule;
      EXPECT_EQ(books.audit("expense").size(), 1u) << c.rule;
      EXPECT_EQ(books.audit("expense_delete").size(), 0u) << c.rule;
    }
  }
}

TEST(SaveExpense, ChecksTheInputInOrderAndWritesNothing) {
  struct Case {
    const char* rule;
    Json input;
    const char* message;
  } cases[] = {
      {"a zero amount", expense("2026-03-10", "Rent", 0, "cash"), "Enter the amount."},
      {"a negative amount even with a bad date", expense("2026-02-30", "", -100, "cash"), "Enter the amount."},
      {"an amount above the money bound", expense("2026-03-10", "Rent", kMaxMoney + 1, "cash"),
       "The amount can't be more than Rs 10000000000."},
      {"the 30th of February", expense("2025-02-30", "Rent", 100, "cash"), "Enter the date."},
      {"the 29th of February outside a leap year", expense("2025-02-29", "Rent", 100, "bank"), "Enter the date."},
      {"the 29th of February 1900", expense("1900-02-29", "Rent", 100, "bank"), "Enter the date."},
      {"month 13", expense("2026-13-01", "Rent", 100, "cash"), "Enter the date."},
      {"day 0", expense("2026-03-00", "Rent", 100, "cash"), "Enter the date."},
      {"a month without its zero", expense("2026-3-10", "Rent", 100, "cash"), "Enter the date."},
      {"anything after the day", expense("2026-03-10T10:00", "Rent", 100, "cash"), "Enter the date."},
      {"slashes", expense("2026/03/10", "Rent", 100, "cash"), "Enter the date."},
      {"an empty date", expense("", "Rent", 100, "cash"), "Enter the date."},
      {"a blank category after a good date", expense("2026-03-10", " \t ", 100, "cash"), "Choose a category."},
      {"an empty category", expense("2026-03-10", "", 100, "cash"), "Choose a category."},
  };
  for (const auto& c : cases) {
    Books books;
    Reply r = books.call("save_expense", {{"input", c.input}});
    EXPECT_EQ(code_of(r), "invalid") << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(books.count("SELECT COUNT(*) FROM expenses"), 0) << c.rule;
    EXPECT_EQ(books.count("SELECT COUNT(*) FROM cash_movements"), 0) << c.rule;
    EXPECT_TRUE(books.audit("expense").empty()) << c.rule;
  }
}

TEST(SaveExpense, TakesGoodDatesAndTheLargestAmount) {
  struct Case {
    const char* date;
    int64_t amount;
  } cases[] = {{"2024-02-29", 1}, {"2000-02-29", 100}, {"2026-12-31", kMaxMoney}, {"2026-01-01", 12345}};
  Books books;
  for (const auto& c : cases) {
    std::string id = books.save(expense(c.date, "Other", c.amount, "bank"));
    ASSERT_FALSE(id.empty()) << c.date;
    Json listed = books.list(std::string(c.date).substr(0, 7));
    ASSERT_EQ(listed.size(), 1u) << c.date;
    EXPECT_EQ(listed[0]["id"], id) << c.date;
    EXPECT_EQ(listed[0]["date"], c.date);
    EXPECT_EQ(listed[0]["amount"], c.amount);
  }
}

TEST(SaveExpense, ReadsTheRecordWhateverItsKeyOrder) {
  struct Case {
    const char* rule;
    const char* body;
    const char* code;
  } cases[] = {
      {"keys in another order", R"({"paidFrom":"bank","amount":700,"category":"Gas & water","date":"2026-03-04"})",
       "ok"},
      {"extra keys and a userName are ignored",
       R"({"date":"2026-03-04","category":"Gas & water","amount":700,"paidFrom":"bank","userName":"Mallory","x":1})",
       "ok"},
      {"a null id creates", R"({"id":null,"date":"2026-03-04","category":"Gas & water","amount":700,"paidFrom":"bank"})",
       "ok"},
      {"no paidFrom", R"({"date":"2026-03-04","category":"Gas & water","amount":700})", "refused"},
      {"no amount", R"({"date":"2026-03-04","category":"Gas & water","paidFrom":"bank"})", "refused"},
      {"an amount as text", R"({"date":"2026-03-04","category":"Gas & water","amount":"700","paidFrom":"bank"})",
       "refused"},
      {"a fractional amount", R"({"date":"2026-03-04","category":"Gas & water","amount":7.5,"paidFrom":"bank"})",
       "refused"},
      {"a category that is not text", R"({"date":"2026-03-04","category":5,"amount":700,"paidFrom":"bank"})",
       "refused"},
      {"an id that is not text", R"({"id":5,"date":"2026-03-04","category":"Gas & water","amount":700,"paidFrom":"bank"})",
       "refused"},
  };
  for (const auto& c : cases) {
    Books books;
    Reply r = books.call("save_expense", {{"input", parse_strict(c.body)}});
    EXPECT_EQ(code_of(r), c.code) << c.rule << ": " << message_of(r);
    Json listed = books.list("2026-03");
    ASSERT_EQ(listed.size(), std::string(c.code) == "ok" ? 1u : 0u) << c.rule;
    if (!listed.empty()) {
      EXPECT_EQ(listed[0]["category"], "Gas & water") << c.rule;
      EXPECT_EQ(listed[0]["amount"], 700) << c.rule;
      EXPECT_EQ(listed[0]["userName"], "Sana") << c.rule;
    }
  }
}

TEST(SaveExpense, EveryOfferedCategoryComesBackAsSaved) {
  Books books;
  ASSERT_EQ(kExpenseCategories.size(), 12u);
  for (size_t i = 0; i < kExpenseCategories.size(); ++i) {
    books.at(morning() + minutes(static_cast<int>(i)));
    books.save(expense("2026-03-10", std::string(kExpenseCategories[i]), 100 + static_cast<int64_t>(i), "owner"));
  }
  Json listed = books.list("2026-03");
  ASSERT_EQ(listed.size(), kExpenseCategories.size());
  // Newest recorded first.
  for (size_t i = 0; i < kExpenseCategories.size(); ++i)
    EXPECT_EQ(listed[kExpenseCategories.size() - 1 - i]["category"], std::string(kExpenseCategories[i]));
}

TEST(SaveExpense, ChangingAnExpenseReplacesItsMovement) {
  Books books;
  std::string first_shift = books.open_shift(100000);
  std::string id = books.save(expense("2026-03-10", "Transport", 20000, "cash", "rickshaw"));
  auto moves = books.movements(id);
  ASSERT_EQ(moves.size(), 1u);
  std::string first_movement = *moves[0].id;
  EXPECT_EQ(books.ok("current_shift")["cashOther"], -20000);

  struct Step {
    const char* rule;
    int64_t amount;
    const char* paid_from;
    bool new_shift;  // close the shift and open another before this change
    int64_t shift_cash_other;  // of the shift open after the change
    bool moves;
  } steps[] = {
      {"a new amount moves a new amount", 30000, "cash", false, -30000, true},
      {"to the bank removes the movement", 30000, "bank", false, 0, false},
      {"back to cash writes a new movement", 30000, "cash", false, -30000, true},
      {"a change in the next shift moves it there", 35000, "cash", true, -35000, true},
      {"to the owner's pocket", 35000, "owner", false, 0, false},
  };
  std::string shift = first_shift;
  int minute = 0;
  for (const auto& s : steps) {
    books.at(morning() + minutes(++minute));
    if (s.new_shift) {
      books.ok("close_shift", {{"countedCash", 0}});
      shift = books.open_shift(0);
    }
    EXPECT_EQ(books.save(expense("2026-03-11", "Transport", s.amount, s.paid_from, "rickshaw", id)), id) << s.rule;
    moves = books.movements(id);
    ASSERT_EQ(moves.size(), s.moves ? 1u : 0u) << s.rule;
    if (s.moves) {
      EXPECT_NE(moves[0].id, first_movement) << s.rule;
      EXPECT_EQ(moves[0].shift_id, shift) << s.rule;
      EXPECT_EQ(moves[0].amount, -s.amount) << s.rule;
    }
    EXPECT_EQ(books.ok("current_shift")["cashOther"], s.shift_cash_other) << s.rule;
    Json listed = books.list("2026-03");
    ASSERT_EQ(listed.size(), 1u) << s.rule;
    EXPECT_EQ(listed[0]["date"], "2026-03-11") << s.rule;
    EXPECT_EQ(listed[0]["amount"], s.amount) << s.rule;
    EXPECT_EQ(listed[0]["paidFrom"], s.paid_from) << s.rule;
  }
  // The first shift's movement left with the change, its stored expectation stays.
  EXPECT_EQ(books.count("SELECT expected_cash FROM shifts WHERE id = '" + first_shift + "'"), 70000);
  {
    auto db = books.state.lock_db();
    auto st = db->prepare("SELECT shift_id, user_id, created_at, updated_at FROM expenses WHERE id = ?1");
    st.bind(1, id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), first_shift) << "the shift at creation stays";
    EXPECT_EQ(st.text(1), books.id("owner"));
    EXPECT_EQ(st.text(2), "2026-03-10T05:00:00.000Z");
    EXPECT_EQ(st.text(3), "2026-03-10T05:05:00.000Z");
  }
  EXPECT_EQ(books.audit("expense").size(), 6u) << "creation and each change";
}

TEST(SaveExpense, AnExpenseThatNoLongerExistsIsRefused) {
  Books books;
  std::string shift = books.open_shift(10000);
  std::string id = books.save(expense("2026-03-10", "Rent", 5000, "cash"));
  books.ok("delete_expense", {{"id", id}});  // say, on another computer
  struct Case {
    const char* rule;
    std::string id;
    const char* paid_from;
  } cases[] = {{"a deleted expense paid from cash", id, "cash"},
               {"a deleted expense paid from the bank", id, "bank"},
               {"an id never seen", "no-such-expense", "cash"}};
  for (const auto& c : cases) {
    Reply r = books.call("save_expense", {{"input", expense("2026-03-10", "Rent", 6000, c.paid_from, nullptr, c.id)}});
    EXPECT_EQ(code_of(r), "invalid") << c.rule;
    EXPECT_EQ(message_of(r), "This expense no longer exists.") << c.rule;
    EXPECT_EQ(books.count("SELECT COUNT(*) FROM expenses"), 0) << c.rule;
    EXPECT_EQ(books.count("SELECT COUNT(*) FROM cash_movements"), 0) << c.rule;
    EXPECT_EQ(books.audit("expense").size(), 1u) << c.rule;
    EXPECT_TRUE(books.list("2026-03").empty()) << c.rule;
    EXPECT_EQ(books.ok("current_shift")["expectedCash"], 10000) << c.rule;
  }
}

TEST(SaveExpense, AFailedAuditEntryUndoesTheWholeSave) {
  Books books;
  books.open_shift(10000);
  std::string kept = books.save(expense("2026-03-10", "Rent", 5000, "cash"));
  books.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is down'); END;");
  EXPECT_EQ(code_of(books.call("save_expense", {{"input", expense("2026-03-10", "Rent", 7000, "cash")}})), "db");
  EXPECT_EQ(code_of(books.call("save_expense", {{"input", expense("2026-03-10", "Rent", 9000, "bank", nullptr, kept)}})),
            "db");
  EXPECT_EQ(code_of(books.call("delete_expense", {{"id", kept}})), "db");
  books.exec("DROP TRIGGER no_audit;");
  Json listed = books.list("2026-03");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["amount"], 5000);
  EXPECT_EQ(listed[0]["paidFrom"], "cash");
  EXPECT_EQ(books.movements(kept).size(), 1u);
  EXPECT_EQ(books.ok("current_shift")["cashOther"], -5000);
}

TEST(DeleteExpense, RemovesTheExpenseAndItsMovement) {
  Books books;
  books.open_shift(10000);
  std::string cash = books.save(expense("2026-03-10", "Electricity", 4050, "cash"));
  std::string bank = books.save(expense("2026-03-10", "Internet & phone", 2000, "bank"));
  EXPECT_EQ(books.ok("current_shift")["cashOther"], -4050);

  EXPECT_TRUE(books.ok("delete_expense", {{"id", cash}}).is_null());
  EXPECT_TRUE(books.movements(cash).empty());
  EXPECT_EQ(books.ok("current_shift")["cashOther"], 0);
  Json listed = books.list("2026-03");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], bank);
  EXPECT_EQ(books.audit("expense_delete"), std::vector<std::string>{"Deleted expense · Electricity · Rs 40.5"});

  Reply again = books.call("delete_expense", {{"id", cash}});
  EXPECT_EQ(code_of(again), "db");
  EXPECT_EQ(message_of(again), "Database error: Query returned no rows");
  EXPECT_EQ(books.audit("expense_delete").size(), 1u);
  EXPECT_EQ(books.list("2026-03").size(), 1u);
}

TEST(ExpenseAudit, WritesRupeesWithoutTrailingZeros) {
  struct Case {
    int64_t amount;
    const char* rupees;
  } cases[] = {{150000, "1500"}, {12345, "123.45"}, {12340, "123.4"}, {12300, "123"},
               {5, "0.05"},      {50, "0.5"},       {100, "1"},       {kMaxMoney, "10000000000"}};
  for (const auto& c : cases) {
    Books books;
    std::string id = books.save(expense("2026-03-10", " Taxes & fees ", c.amount, "bank"));
    books.ok("delete_expense", {{"id", id}});
    EXPECT_EQ(books.audit("expense"), std::vector<std::string>{std::string("Expense · Taxes & fees · Rs ") + c.rupees});
    EXPECT_EQ(books.audit("expense_delete"),
              std::vector<std::string>{std::string("Deleted expense · Taxes & fees · Rs ") + c.rupees});
  }
}

TEST(ListExpenses, IsOneMonthNewestFirst) {
  Books books;
  struct Saved {
    const char* date;
    const char* category;
    const char* who;
  } saved[] = {{"2026-03-05", "Rent", "owner"},      {"2026-03-20", "Salaries", "owner"},
               {"2026-04-01", "Cleaning", "owner"},  {"2026-03-20", "Generator fuel", "cashier"},
               {"2026-02-28", "Transport", "owner"}, {"2026-03-31", "Supplies", "gone"}};
  books.add_user("gone", "Accountant", "4444", "Zara");
  int minute = 0;
  for (const auto& s : saved) {
    books.at(morning() + minutes(++minute));
    books.sign_in(s.who);
    books.save(expense(s.date, s.category, 100, "cash"));
  }
  books.sign_in_owner();
  // The user who recorded one is no longer there.
  books.exec("UPDATE expenses SET user_id = 'removed-user' WHERE category = 'Supplies'");

  struct Case {
    const char* month;
    std::vector<std::string> categories;
  } cases[] = {
      {"2026-03", {"Supplies", "Generator fuel", "Salaries", "Rent"}},
      {"2026-04", {"Cleaning"}},
      {"2026-02", {"Transport"}},
      {"2026-3", {}},
      {"2026", {}},
      {"2026-03-05", {}},
      {"", {}},
      {"2026-03' OR '1'='1", {}},
  };
  for (const auto& c : cases) {
    Json listed = books.list(c.month);
    ASSERT_TRUE(listed.is_array()) << c.month;
    std::vector<std::string> got;
    for (const auto& e : listed) got.push_back(e["category"]);
    EXPECT_EQ(got, c.categories) << c.month;
  }
  Json march = books.list("2026-03");
  ASSERT_EQ(march.size(), 4u);
  EXPECT_TRUE(march[0]["userName"].is_null());
  EXPECT_EQ(march[1]["userName"], "Bilal");
  EXPECT_EQ(march[2]["userName"], "Sana");
}

}  // namespace
}  // namespace tillane::testing
