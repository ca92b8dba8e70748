#include "sync/apply_checks.h"

#include <vector>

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
  (void)db;
  (void)sale_line_ids;
}

}  // namespace tillane::sync
