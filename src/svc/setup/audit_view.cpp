#include "svc/setup/audit_view.h"

#include "base/limits.h"
#include "base/text.h"

namespace tillane {

namespace {

// The action lists are fixed texts of the program; nothing the caller sends
// goes into the query text.
const char* group_condition(const std::optional<std::string>& group) {
  if (!group) return nullptr;
  if (*group == "access")
    return "action IN ('sign_in','user_create','role_change','pin_reset','role_update','role_create',"
           "'user_active','setting','backup','restore')";
  if (*group == "stock")
    return "action IN ('stock_adjust','receive','product_create','product_update','product_archive',"
           "'purchase_order','purchase_cancel')";
  if (*group == "prices") return "action IN ('price_change','discount')";
  if (*group == "controlled") return "action IN ('controlled_sale','allergy_override')";
  if (*group == "money")
    return "action IN ('refund','discount','customer_payment','supplier_payment','expense','expense_delete',"
           "'shift_open','shift_close','sale_cleared')";
  return nullptr;
}

}  // namespace

Json list_audit(db::Db& db, const AuditQuery& query) {
  std::string sql = "SELECT id, created_at, user_name, action, summary, device_id FROM audit_log WHERE 1";
  if (const char* cond = group_condition(query.group)) sql += std::string(" AND ") + cond;
  if (!text_within(trim_opt(query.q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string text = query.q ? trim(*query.q) : "";
  if (!text.empty()) sql += " AND (summary LIKE ?1 OR user_name LIKE ?1)";
  bool by_user = query.user_id && !query.user_id->empty();
  if (by_user) sql += " AND user_id = ?2";
  sql += " ORDER BY created_at DESC LIMIT ?3";

  auto st = db.prepare(sql);
  if (!text.empty()) st.bind(1, "%" + text + "%");
  if (by_user) st.bind(2, *query.user_id);
  st.bind(3, query.limit.value_or(300));
  Json out = Json::array();
  while (st.step()) {
    Json j = Json::object();
    j["id"] = st.text(0);
    j["createdAt"] = st.text(1);
    auto name = st.opt_text(2);
    j["userName"] = json_or_null(name);
    j["action"] = st.text(3);
    j["summary"] = st.text(4);
    j["deviceId"] = st.text(5);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace tillane
