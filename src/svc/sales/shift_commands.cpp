// Cash shift and expense commands: decode the arguments, copy the session,
// check the permission, call the service, encode.
#include "svc/sales/commands.h"
#include "svc/sales/expenses.h"
#include "svc/sales/shift_summary.h"
#include "svc/sales/shifts.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane {

void register_shift_commands(CommandTable& table) {
  table.add("open_shift", [](AppState& state, const Args& a) -> Json {
    int64_t opening_cash = a.integer("openingCash");
    Session s = require_session(state);
    return session_json(open_shift(state, std::move(s), opening_cash));
  });

  table.add("current_shift", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    if (!s.shift_id) return nullptr;
    auto db = state.lock_db();
    return serialize_shift_summary(shift_cash_summary(*db, *s.shift_id));
  });

  table.add("last_closing_cash", [](AppState& state, const Args&) -> Json {
    auto db = state.lock_db();
    return json_or_null(last_closing_cash(*db, state.device_id));
  });

  table.add("close_shift", [](AppState& state, const Args& a) -> Json {
    int64_t counted = a.integer("countedCash");
    auto notes = a.opt_text("notes");
    Session s = require_session(state);
    return serialize_shift_summary(close_shift(state, std::move(s), counted, notes));
  });

  table.add("list_expenses", [](AppState& state, const Args& a) -> Json {
    std::string month = a.text("month");
    Session s = require_session(state);
    require_perm(s, Perm::expenses, "see expenses");
    auto db = state.lock_db();
    Json out = Json::array();
    for (const auto& e : list_expenses(*db, month)) out.push_back(expense_json(e));
    return out;
  });

  table.add("save_expense", [](AppState& state, const Args& a) -> Json {
    Expense in = a.record("input", decode_expense);
    Session s = require_session(state);
    check_save_expense(s, in);
    auto db = state.lock_db();
    return save_expense(*db, s, state.device_id, in);
  });

  table.add("delete_expense", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    require_perm(s, Perm::expenses, "delete expenses");
    auto db = state.lock_db();
    delete_expense(*db, s, state.device_id, id);
    return nullptr;
  });
}

}  // namespace tillane
