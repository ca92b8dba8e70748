#include "sync/apply_checks.h"

#include <vector>

#include "base/text.h"
#include "db/clock.h"
#include "db/settings.h"
#include "svc/purchases/transfers.h"

namespace tillane::sync {

bool record_conflict(db::Db& db, const std::string& tbl, const std::string& row_key, const std::string& error) {
  if (db.run("UPDATE sync_conflicts SET error = ?3, created_at = ?4 WHERE tbl = ?1 AND row_key = ?2", tbl, row_key,
             error, now_rfc3339()) > 0)
    return false;
  db.run("INSERT INTO sync_conflicts(tbl, row_key, error, created_at) VALUES (?1, ?2, ?3, ?4)", tbl, row_key, error,
         now_rfc3339());
  return true;
}

void follow_transfer_status(db::Db& db, const std::string& transfer_id, std::set<std::string>& touched) {
  auto head = db.prepare("SELECT status, number FROM transfers WHERE id = ?1");
  head.bind(1, transfer_id);
  if (!head.step()) return;
  std::string status = head.text(0), number = head.text(1);
  head.reset();
  // The decision this branch may have made that the cloud did not keep.
  const char* lost = status == "cancelled" ? "receipt" : status == "received" ? "cancel" : nullptr;
  if (!lost) return;
  const std::string undo = std::string("undo-") + lost;
  const std::string note = status == "cancelled" ? "Transfer cancelled by the sending branch"
                                                 : "Transfer received by the other branch";

  struct Reversal {
    std::string id, product_id, batch_id;
    int64_t qty;
    double cost;
  };
  std::vector<Reversal> due;
  auto lines = db.prepare("SELECT id FROM transfer_lines WHERE transfer_id = ?1");
  lines.bind(1, transfer_id);
  while (lines.step()) {
    std::string line = lines.text(0);
    auto m = db.prepare("SELECT product_id, batch_id, qty, cost_per_base FROM stock_movements WHERE id = ?1");
    m.bind(1, transfer_movement_id(lost, line));
    if (!m.step()) continue;
    Reversal r{transfer_movement_id(undo, line), m.text(0), m.text(1), -m.i64(2), m.real(3)};
    m.reset();
    if (db.opt_i64("SELECT 1 FROM stock_movements WHERE id = ?1", r.id)) continue;
    due.push_back(std::move(r));
  }
  if (due.empty()) return;

  // Written as this computer's own rows: the rest of the branch takes them.
  std::string device_id = get_setting_or(db, "device.id", "");
  std::string now = now_rfc3339();
  db.exec("DELETE FROM sync_mute");
  for (const auto& r : due) {
    db.run("INSERT INTO stock_movements(id, product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, note, "
           "user_id, device_id, created_at) VALUES (?1, ?2, ?3, ?4, 'transfer_out', 'transfer', ?5, ?6, ?7, NULL, ?8, ?9)",
           r.id, r.product_id, r.batch_id, r.qty, transfer_id, r.cost, note, device_id, now);
    touched.insert(r.batch_id);
  }
  db.exec("INSERT INTO sync_mute VALUES (1)");
  record_conflict(db, "transfer_status", transfer_id,
                  status == "cancelled"
                      ? "Transfer " + number + " was cancelled by the sending branch before this computer's receipt "
                                           "reached the cloud; the received stock was taken out again."
                      : "Transfer " + number + " was received by the other branch before this computer's cancel "
                                           "reached the cloud; the stock put back was taken out again.");
}

void check_returned_lines(db::Db& db, const std::set<std::string>& sale_line_ids) {
  for (const auto& line : sale_line_ids) {
    auto sold = db.prepare(R"(SELECT l.qty * l.unit_factor, l.total, s.invoice_no, COALESCE(p.name, 'Product'),
                                     p.base_unit FROM sale_lines l JOIN sales s ON s.id = l.sale_id
                              LEFT JOIN products p ON p.id = l.product_id WHERE l.id = ?1)");
    sold.bind(1, line);
    if (!sold.step()) continue;  // the bill has not arrived yet
    int64_t sold_qty = sold.i64(0), line_total = sold.i64(1);
    std::string invoice = sold.text(2), product = sold.text(3);
    std::string unit = sold.opt_text(4).value_or("units");
    sold.reset();
    auto back = db.prepare(R"(SELECT COALESCE(SUM(rl.qty_base), 0), COALESCE(SUM(rl.amount), 0),
                                     group_concat(DISTINCT r.return_no)
                              FROM sale_return_lines rl LEFT JOIN sale_returns r ON r.id = rl.return_id
                              WHERE rl.sale_line_id = ?1)");
    back.bind(1, line);
    back.step();
    int64_t returned = back.i64(0), refunded = back.i64(1);
    std::string returns = back.opt_text(2).value_or("");
    back.reset();
    if (returned <= sold_qty) continue;
    // Two counters, each cut off from the other, took the same items back.
    record_conflict(db, "double_return", line,
                    "Bill " + invoice + ", " + product + ": " + std::to_string(returned) + " of " +
                        std::to_string(sold_qty) + " " + unit + " were returned (returns " + returns + "), " +
                        "Rs " + fmt_rupees(refunded) + " refunded on a line of Rs " + fmt_rupees(line_total) +
                        ". Check the stock and the cash of these returns.");
  }
}

}  // namespace tillane::sync
