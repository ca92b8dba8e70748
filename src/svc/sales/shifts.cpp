#include "svc/sales/shifts.h"

#include "app/session.h"
#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"

namespace tillane {

std::optional<std::string> find_open_shift(db::Db& db, const std::string& user_id, const std::string& device_id) {
  auto& st = db.cached(
      "SELECT id FROM shifts WHERE user_id = ?1 AND device_id = ?2 AND closed_at IS NULL "
      "ORDER BY opened_at DESC LIMIT 1");
  st.bind_all(user_id, device_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

Session open_shift(AppState& state, Session s, int64_t opening_cash) {
  if (opening_cash > kMaxMoney)
    fail_invalid("The opening cash can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
  auto guard = state.lock_db();
  db::Db& db = *guard;
  if (auto open = find_open_shift(db, s.user_id, state.device_id)) {
    s.shift_id = std::move(open);
    set_session(state, s);
    return s;
  }
  int64_t cash = opening_cash > 0 ? opening_cash : 0;
  std::string id = new_id();
  db::Tx tx(db);
  db.run("INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash) VALUES (?1, ?2, ?3, ?4, ?5)", id,
         s.user_id, state.device_id, now_rfc3339(), cash);
  write_audit(db, s, state.device_id, "shift_open", "shift", id,
              "Opened shift · opening cash Rs " + std::to_string(cash / 100));
  tx.commit();
  s.shift_id = id;
  set_session(state, s);
  return s;
}

std::optional<int64_t> last_closing_cash(db::Db& db, const std::string& device_id) {
  auto& st = db.cached(
      "SELECT counted_cash FROM shifts WHERE closed_at IS NOT NULL AND device_id = ?1 ORDER BY closed_at DESC LIMIT 1");
  st.bind(1, device_id);
  if (!st.step()) return std::nullopt;
  return st.opt_i64(0);
}

ShiftSummary close_shift(AppState& state, Session s, int64_t counted_cash,
                         const std::optional<std::string>& notes) {
  if (!s.shift_id) fail_invalid("No shift is open.");
  if (counted_cash < 0) fail_invalid("The counted cash can't be negative.");
  if (!text_within(notes, kMaxNoteLength)) fail_invalid(too_long("Notes", kMaxNoteLength));
  if (counted_cash > kMaxDrawerCash)
    fail_invalid("The counted cash can't be more than Rs " + fmt_rupees(kMaxDrawerCash) + ". Check the amount.");
  const std::string shift_id = *s.shift_id;
  auto guard = state.lock_db();
  db::Db& db = *guard;
  db::Tx tx(db);
  ShiftSummary summary = shift_cash_summary(db, shift_id);
  int64_t closed = db.run(
      "UPDATE shifts SET closed_at = ?1, expected_cash = ?2, counted_cash = ?3, notes = ?4 "
      "WHERE id = ?5 AND closed_at IS NULL",
      now_rfc3339(), summary.expected_cash, counted_cash, trim_opt(notes), shift_id);
  if (closed == 0) {
    s.shift_id.reset();
    set_session(state, s);
    fail_invalid("This shift was already closed.");
  }
  write_audit(db, s, state.device_id, "shift_close", "shift", shift_id,
              "Closed shift · expected Rs " + std::to_string(summary.expected_cash / 100) + " · counted Rs " +
                  std::to_string(counted_cash / 100) + " · difference Rs " +
                  std::to_string((counted_cash - summary.expected_cash) / 100));
  tx.commit();
  s.shift_id.reset();
  set_session(state, s);
  return summary;
}

}  // namespace tillane
