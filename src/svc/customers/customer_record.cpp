#include "svc/customers/customer_record.h"

namespace tillane {

const char* const CUSTOMER_SELECT = R"sql(SELECT c.id, c.name, c.phone, c.allergies, c.tags, c.credit_allowed,
  c.price_tier, c.notes, c.created_at,
  (SELECT COALESCE(SUM(amount), 0) FROM customer_ledger WHERE customer_id = c.id) AS balance,
  (SELECT COUNT(*) FROM sales WHERE customer_id = c.id AND status = 'completed') AS visits,
  (SELECT COALESCE(SUM(total), 0) FROM sales WHERE customer_id = c.id AND status = 'completed') AS lifetime,
  (SELECT MAX(created_at) FROM sales WHERE customer_id = c.id) AS last_visit
FROM customers c)sql";

std::vector<std::string> parse_tags(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  try {
    Json v = parse_strict(*text);
    if (!v.is_array()) return {};
    for (const auto& e : v) {
      if (!e.is_string()) return {};
      out.push_back(e.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

Customer customer_from_row(const db::Stmt& st) {
  Customer c;
  c.id = st.text(0);
  c.name = st.text(1);
  c.phone = st.opt_text(2);
  c.allergies = st.opt_text(3);
  c.tags = parse_tags(st.opt_text(4));
  c.credit_allowed = st.i64(5) == 1;
  c.price_tier = st.text(6);
  c.notes = st.opt_text(7);
  c.created_at = st.text(8);
  c.balance = st.i64(9);
  c.visits = st.i64(10);
  c.lifetime = st.i64(11);
  c.last_visit = st.opt_text(12);
  return c;
}

Customer load_customer(db::Db& db, const std::string& id) {
  static const std::string sql = std::string(CUSTOMER_SELECT) + " WHERE c.id = ?1";
  auto& st = db.cached(sql);
  st.bind_all(id);
  if (!st.step()) {
    st.reset();
    throw AppError::no_rows();
  }
  Customer c = customer_from_row(st);
  st.reset();
  return c;
}

Json customer_json(const Customer& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["phone"] = json_or_null(c.phone);
  j["allergies"] = json_or_null(c.allergies);
  j["tags"] = c.tags;
  j["creditAllowed"] = c.credit_allowed;
  j["priceTier"] = c.price_tier;
  j["notes"] = json_or_null(c.notes);
  j["balance"] = c.balance;
  j["visits"] = c.visits;
  j["lifetime"] = c.lifetime;
  j["lastVisit"] = json_or_null(c.last_visit);
  j["createdAt"] = c.created_at;
  j["refillDue"] = c.refill_due;
  return j;
}

Json customers_json(const std::vector<Customer>& list) {
  Json a = Json::array();
  for (const auto& c : list) a.push_back(customer_json(c));
  return a;
}

}  // namespace tillane
