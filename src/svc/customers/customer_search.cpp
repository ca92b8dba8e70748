#include "svc/customers/customer_search.h"

#include "base/text.h"
#include "svc/rx/prescription_record.h"

namespace tillane {

namespace {

std::string ascii_digits(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

std::vector<Customer> read_all(db::Stmt& st) {
  std::vector<Customer> out;
  while (st.step()) out.push_back(customer_from_row(st));
  return out;
}

}  // namespace

std::vector<Customer> search_customers(db::Db& db, const std::string& q) {
  static const std::string sql = "SELECT * FROM (" + std::string(CUSTOMER_SELECT) + R"sql( WHERE c.active = 1) x
WHERE ?1 = '' OR name LIKE ?2 OR (?3 <> '' AND REPLACE(REPLACE(phone, ' ', ''), '-', '') LIKE ?4)
ORDER BY last_visit IS NULL, last_visit DESC LIMIT 30)sql";
  std::string term = trim(q);
  std::string digits = ascii_digits(term);
  auto& st = db.cached(sql);
  st.bind_all(term, "%" + term + "%", digits, "%" + digits + "%");
  return read_all(st);
}

std::vector<Customer> list_customers(db::Db& db, const std::string& filter, const std::optional<std::string>& q) {
  const char* clause = filter == "credit"      ? "credit_allowed = 1"
                       : filter == "wholesale" ? "price_tier = 'wholesale'"
                       : filter == "balance"   ? "balance <> 0"
                                               : "1 = 1";
  std::string sql = "SELECT * FROM (" + std::string(CUSTOMER_SELECT) + " WHERE c.active = 1) x WHERE " + clause +
                    R"sql( AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2)
ORDER BY CASE WHEN ?3 = 'balance' THEN -balance ELSE 0 END, name COLLATE NOCASE LIMIT 1000)sql";
  std::string term = q ? trim(*q) : "";
  auto& st = db.cached(sql);
  st.bind_all(term, "%" + term + "%", filter);
  auto rows = read_all(st);
  auto due = active_prescriptions(db);
  for (auto& c : rows) c.refill_due = due.contains(c.id);
  if (filter == "refill") std::erase_if(rows, [](const Customer& c) { return !c.refill_due; });
  return rows;
}

}  // namespace tillane
