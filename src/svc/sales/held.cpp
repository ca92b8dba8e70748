#include "svc/sales/held.h"

#include "base/limits.h"
#include "db/clock.h"

namespace tillane {

std::string hold_sale(db::Db& db, const Session& session, const std::string& label,
                      const std::optional<std::string>& customer_id, const Json& payload) {
  std::string id = new_id();
  auto& st = db.cached(
      "INSERT INTO held_sales(id, label, customer_id, payload, user_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  st.bind_all(id, label, customer_id, payload.dump(), session.user_id, now_rfc3339());
  st.run();
  return id;
}

Json list_held(db::Db& db) {
  auto& st = db.cached("SELECT id, label, customer_id, payload, created_at FROM held_sales ORDER BY created_at");
  Json out = Json::array();
  while (st.step()) {
    Json payload = Json::parse(st.text(3), nullptr, false);
    if (payload.is_discarded()) payload = nullptr;
    Json row = Json::object();
    row["id"] = st.text(0);
    row["label"] = st.text(1);
    row["customerId"] = json_or_null(st.opt_text(2));
    row["payload"] = std::move(payload);
    row["createdAt"] = st.text(4);
    out.push_back(std::move(row));
  }
  return out;
}

void delete_held(db::Db& db, const std::string& id) {
  auto& st = db.cached("DELETE FROM held_sales WHERE id = ?1");
  st.bind_all(id);
  st.run();
}

void log_cleared_sale(db::Db& db, const Session& session, const std::string& device_id, int64_t items,
                      int64_t total) {
  if (items < 0) fail_invalid("The number of items on the cleared bill can't be negative.");
  if (!quantity_in_range(items)) fail_invalid("The number of items on the cleared bill is out of range.");
  if (!money_in_range(total)) fail_invalid("The total of the cleared bill is out of range.");
  write_audit(db, session, device_id, "sale_cleared", "sale", "",
              "Cleared a bill before payment \u00b7 " + std::to_string(items) + " items \u00b7 Rs " +
                  std::to_string(total / 100));
}

}  // namespace tillane
