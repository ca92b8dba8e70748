#include "svc/sales/batch_choice.h"

#include <algorithm>

#include "db/clock.h"
#include "errors/message_tags.h"

namespace tillane {

std::vector<BatchShare> pick_batches_fefo(db::Db& db, const std::string& product_id, int64_t needed,
                                          const std::optional<std::string>& chosen_batch,
                                          const std::string& today) {
  auto& st = db.cached(R"sql(
SELECT id, qty_on_hand, cost_per_base FROM batches
WHERE product_id = ?1 AND qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?2)
ORDER BY CASE WHEN id = ?3 THEN 0 ELSE 1 END, exp_date IS NULL, exp_date, created_at)sql");
  st.bind_all(product_id, today, chosen_batch.value_or(std::string()));
  std::vector<BatchShare> shares;
  int64_t remaining = needed;
  while (remaining > 0 && st.step()) {
    int64_t take = std::min(remaining, st.i64(1));
    shares.push_back({st.text(0), take, st.real(2)});
    remaining -= take;
  }
  st.reset();
  if (remaining > 0) throw AppError::invalid(tagged(MessageTag::NotEnough, std::to_string(needed - remaining)));
  return shares;
}

void update_prescription_refills(db::Db& db, const std::string& prescription_id) {
  // The count is read once; sales has no index on prescription_id, so it is one scan.
  auto& st = db.cached(R"sql(
UPDATE prescriptions SET
  refills_used = MAX(0, c.n - 1),
  status = CASE WHEN c.n > refills_allowed THEN 'completed' ELSE status END,
  updated_at = ?2
FROM (SELECT COUNT(*) AS n FROM sales WHERE prescription_id = ?1 AND status = 'completed') AS c
WHERE id = ?1)sql");
  st.bind_all(prescription_id, now_rfc3339());
  st.run();
}

}  // namespace tillane
