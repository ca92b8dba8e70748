// Expenses: the shop's running costs by business date, with where the money
// came from. An expense paid from "cash" keeps one cash movement of kind
// "expense" (minus its amount) booked to the saving user's open shift; the
// expense, its movement and its audit entry are written in one transaction.
// Services run on the caller's locked connection.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// The categories the interface offers; the stored category is free text.
inline constexpr std::array<std::string_view, 12> kExpenseCategories = {
    "Rent",     "Salaries",    "Electricity", "Gas & water", "Internet & phone", "Generator fuel",
    "Supplies", "Maintenance", "Cleaning",    "Transport",   "Taxes & fees",     "Other"};

struct Expense {
  std::optional<std::string> id;  // none for a new expense
  std::string date;               // "YYYY-MM-DD"
  std::string category;
  std::optional<std::string> description;
  int64_t amount = 0;  // paisa
  std::string paid_from;  // "cash", "bank" or "owner"
  std::optional<std::string> user_name;  // listed rows only; ignored on input
};
// Reads {id, date, category, description, amount, paidFrom, userName}.
Expense decode_expense(const Json& v);
Json expense_json(const Expense& e);

// One month's expenses ("YYYY-MM"), newest date first, then newest recorded.
std::vector<Expense> list_expenses(db::Db& db, const std::string& month);

// The permission and the input checks of a save, before the database is
// touched: Forbidden/ApprovalRequired, then Invalid for amount, date, category.
void check_save_expense(const Session& s, const Expense& in);
// Saves a checked expense and returns its id. A changed expense that no
// longer exists is refused and nothing is written.
std::string save_expense(db::Db& db, const Session& s, const std::string& device_id, const Expense& in);
// Deletes an expense and its cash movement; Db no-rows for an unknown id.
void delete_expense(db::Db& db, const Session& s, const std::string& device_id, const std::string& id);

}  // namespace tillane
