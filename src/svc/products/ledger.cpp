#include "svc/products/ledger.h"

#include "base/limits.h"
#include "db/clock.h"

namespace tillane {

std::string batch_uuid_v5(std::string_view product_id, std::string_view batch_no) {
  std::string name = "tillane-batch|";
  name += product_id;
  name += '|';
  name += batch_no;
  return name_uuid_v5(name);
}

std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

namespace {

void check_cost(double cost) {
  if (!cost_in_range(cost))
    fail_invalid("A cost per unit must be a number within Rs " + grouped(static_cast<int64_t>(kMaxCost / 100)) + ".");
}

}  // namespace

std::string find_or_create_batch(db::Db& db, const std::string& product_id, const std::string& batch_no,
                                 const std::optional<std::string>& mfg_date,
                                 const std::optional<std::string>& exp_date, int64_t incoming_qty,
                                 double cost_per_base) {
  check_cost(cost_per_base);
  auto& find = db.cached("SELECT id, qty_on_hand, cost_per_base FROM batches WHERE product_id = ?1 AND batch_no = ?2");
  find.bind_all(product_id, batch_no);
  std::string now = now_rfc3339();
  if (find.step()) {
    std::string id = find.text(0);
    int64_t held = std::max<int64_t>(find.i64(1), 0);
    double old_cost = find.real(2);
    find.reset();
    double cost = cost_per_base;
    if (held + incoming_qty > 0)
      cost = (cost_per_base * static_cast<double>(incoming_qty) + old_cost * static_cast<double>(held)) /
             static_cast<double>(incoming_qty + held);
    auto& upd = db.cached(
        "UPDATE batches SET cost_per_base = ?1, mfg_date = COALESCE(?2, mfg_date), "
        "exp_date = COALESCE(?3, exp_date), updated_at = ?4 WHERE id = ?5");
    upd.bind_all(cost, mfg_date, exp_date, now, id);
    upd.run();
    return id;
  }
  find.reset();
  std::string id = batch_uuid_v5(product_id, batch_no);
  auto& ins = db.cached(
      "INSERT INTO batches (id, product_id, batch_no, mfg_date, exp_date, cost_per_base, qty_on_hand, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)");
  ins.bind_all(id, product_id, batch_no, mfg_date, exp_date, cost_per_base, now);
  ins.run();
  return id;
}

void record_stock_movement(db::Db& db, const std::string& product_id, const std::string& batch_id, int64_t qty,
                           std::string_view kind, const std::optional<std::string>& ref_type,
                           const std::optional<std::string>& ref_id, double cost_per_base,
                           const std::optional<std::string>& note, const std::optional<std::string>& user_id,
                           std::string_view device_id, const std::optional<std::string>& id) {
  if (qty == 0) return;
  const std::string limit = grouped(kMaxQuantity);
  if (!quantity_in_range(qty)) fail_invalid("A stock movement can't be more than " + limit + ".");
  check_cost(cost_per_base);
  {
    // A batch that does not exist is left to the foreign key below.
    auto& cur = db.cached("SELECT qty_on_hand, batch_no FROM batches WHERE id = ?1");
    cur.bind_all(batch_id);
    if (cur.step()) {
      int64_t on_hand = cur.i64(0);
      std::string batch_no = cur.text(1);
      cur.reset();
      int64_t after = 0;
      bool overflow = __builtin_add_overflow(on_hand, qty, &after);
      // A movement back towards the bounds is let through, so stock that came
      // in out of bounds can still be corrected.
      if (overflow || (qty > 0 && after > kMaxQuantity) || (qty < 0 && after < -kMaxQuantity)) {
        std::string left = overflow ? (qty > 0 ? "more than " + limit : "less than -" + limit) : grouped(after);
        fail_invalid("That would leave batch " + batch_no + " with " + left + " in stock; " +
                     (qty > 0 ? "a batch holds at most " + limit : "a batch can't go below -" + limit) + ".");
      }
    }
    cur.reset();
  }
  std::string now = now_rfc3339();
  auto& ins = db.cached(
      "INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, "
      "note, user_id, device_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  ins.bind_all(id ? *id : new_id(), product_id, batch_id, qty, kind, ref_type, ref_id, cost_per_base, note, user_id,
               device_id, now);
  ins.run();
  auto& upd = db.cached("UPDATE batches SET qty_on_hand = qty_on_hand + ?1, updated_at = ?2 WHERE id = ?3");
  upd.bind_all(qty, now, batch_id);
  upd.run();
}

void rebuild_batch_stock(db::Db& db, const std::string& batch_id) {
  auto& st = db.cached(
      "UPDATE batches SET qty_on_hand = (SELECT COALESCE(SUM(qty), 0) FROM stock_movements m "
      "WHERE m.batch_id = batches.id) WHERE id = ?1");
  st.bind_all(batch_id);
  st.run();
}

}  // namespace tillane
